SELECT tarvix_drop_routine('fsSelectVer1');
-- The folders of fsSelectVer2, each shown under the given name (the top
-- level carries the company database's name).
CREATE FUNCTION fsSelectVer1(p_Base varchar, p_intId_Parent integer, p_id_user integer)
RETURNS TABLE (id_tree integer, name varchar, id_parent integer, id_user integer,
               Den integer, ReadOnly integer, IntSort integer, KOL integer)
LANGUAGE plpgsql STABLE AS $$
BEGIN
  RETURN QUERY
    SELECT f.id_tree, p_Base, f.id_parent, f.id_user, f.Den, f.ReadOnly, f.IntSort, f.KOL
      FROM fsSelectVer2(p_intId_Parent, p_id_user) f;
END
$$;
