SELECT tarvix_drop_routine('fsSelectVer2');
-- The sub-folders of a folder that one of the user's roles has a rights row
-- for, in their order: the lowest access and read-only marks over those roles
-- (one closing role closes the folder) and the number of contacts linked.
CREATE FUNCTION fsSelectVer2(p_intId_Parent integer, p_id_user integer)
RETURNS TABLE (id_tree integer, name varchar, id_parent integer, id_user integer,
               Den integer, ReadOnly integer, IntSort integer, KOL integer)
LANGUAGE plpgsql STABLE AS $$
BEGIN
  RETURN QUERY
    SELECT t.id_tree, t.name, t.id_parent, t.id_user,
           min(td.Den::integer), coalesce(min(td.ReadOnly::integer), 0),
           t.IntSort,
           (SELECT count(DISTINCT lt.id_contacts)::integer FROM linksTreeContacts lt WHERE lt.id_tree = t.id_tree)
      FROM tree t
      JOIN tTreeDen td ON td.id_tree = t.id_tree
      JOIN tUserRole tu ON tu.id_role = td.id_role AND tu.id_user = p_id_user
     WHERE t.id_parent = p_intId_Parent
     GROUP BY t.id_tree, t.name, t.id_parent, t.id_user, t.IntSort
     ORDER BY t.IntSort, t.id_tree;
END
$$;
