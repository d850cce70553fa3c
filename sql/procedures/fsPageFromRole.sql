SELECT tarvix_drop_routine('fsPageFromRole');
-- The pages a user may open (a role of the user has a right to them), not
-- deleted, one row each by id: read-only when any of those roles makes the
-- page read-only; bitAllShow 0 when unset.
CREATE FUNCTION fsPageFromRole(p_id_user integer)
RETURNS TABLE (id integer, name varchar, NameRus varchar, ImageInt integer, deletepages smallint,
               OnlyRead smallint, bitAllShow smallint)
LANGUAGE plpgsql STABLE AS $$
BEGIN
  RETURN QUERY
    SELECT pn.id, pn.Name::varchar, pn.NameRus::varchar, pn.ImageInt, 0::smallint,
           (CASE WHEN max(coalesce(up.OnlyRead, 0)) > 0 THEN 1 ELSE 0 END)::smallint,
           coalesce(pn.bitAllShow, 0)::smallint
      FROM PageName pn
      JOIN tUserPage up ON up.id_page = pn.id
      JOIN tUserRole ur ON ur.id_role = up.id_role AND ur.id_user = p_id_user
     WHERE coalesce(pn.DeletePages, 0) = 0
     GROUP BY pn.id, pn.Name, pn.NameRus, pn.ImageInt, pn.bitAllShow
     ORDER BY pn.id;
END
$$;
