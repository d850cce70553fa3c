SELECT tarvix_drop_routine('fsSelectVer2');
-- The sub-folders of a folder that one of the user's roles has a rights row
-- for, in their order: the lowest access and read-only marks over those roles
-- (one closing role closes the folder) and the number of contacts linked.
-- A member of the administrators' role 1 gets every folder open and
-- writable, rights rows or not, as the database lets him: neither closed
-- nor read-only marks of his roles bind an administrator. No parent (null) gives the folders under every
-- parent at once, in their order under each: a whole tree in one read.
CREATE FUNCTION fsSelectVer2(p_intId_Parent integer, p_id_user integer)
RETURNS TABLE (id_tree integer, name varchar, id_parent integer, id_user integer,
               Den integer, ReadOnly integer, IntSort integer, KOL integer)
LANGUAGE plpgsql STABLE AS $$
DECLARE
  v_admin boolean := EXISTS (SELECT 1 FROM tUserRole a JOIN tUser u ON u.id_user = a.id_user
                              WHERE a.id_user = p_id_user AND a.id_role = 1 AND coalesce(u."delete", 0) = 0);
BEGIN
  RETURN QUERY
    SELECT t.id_tree, t.name, t.id_parent, t.id_user,
           CASE WHEN v_admin THEN 1 ELSE min(td.Den::integer) END,
           CASE WHEN v_admin THEN 0 ELSE coalesce(min(td.ReadOnly::integer), 0) END,
           t.IntSort,
           (SELECT count(DISTINCT lt.id_contacts)::integer FROM linksTreeContacts lt WHERE lt.id_tree = t.id_tree)
      FROM tree t
      LEFT JOIN (tTreeDen td JOIN tUserRole tu ON tu.id_role = td.id_role AND tu.id_user = p_id_user)
        ON td.id_tree = t.id_tree
     WHERE (p_intId_Parent IS NULL OR t.id_parent = p_intId_Parent)
     GROUP BY t.id_tree, t.name, t.id_parent, t.id_user, t.IntSort
    HAVING v_admin OR count(td.id_tree) > 0
     ORDER BY t.IntSort, t.id_tree;
END
$$;
