SELECT tarvix_drop_routine('fsSelect_Guide');
-- What the guide picker needs when it opens: the user's rights on the guide
-- panel and SQL scripts, the administrators' role, and the field behind the
-- card element with its caption ("-1" when the user has no such element).
CREATE FUNCTION fsSelect_Guide(p_id_user integer, p_ComponentName varchar)
RETURNS TABLE (ResTP integer, ResR integer, Rrole integer, FieldNameEng varchar, FieldNameRus varchar)
LANGUAGE plpgsql STABLE AS $$
BEGIN
  RETURN QUERY
    SELECT (SELECT count(*) FROM tRoleTablePanel t
             WHERE t.id_role IN (SELECT ur.id_role FROM tUserRole ur WHERE ur.id_user = p_id_user)
               AND coalesce(t.HideGuidesPanel, 0) = 0)::integer,
           (SELECT count(*) FROM SQLRight s WHERE s.id_user = p_id_user AND s.BitVisible = 1)::integer,
           (SELECT count(*) FROM tUserRole ur WHERE ur.id_user = p_id_user AND ur.id_role = 1)::integer,
           coalesce(d.field, '-1')::varchar,
           (SELECT f.Field_Name FROM Field_Name f WHERE lower(trim(f.Field)) = lower(d.field) ORDER BY f.id LIMIT 1)
      FROM (SELECT CardElementField(p_id_user, p_ComponentName) AS field) d;
END
$$;
