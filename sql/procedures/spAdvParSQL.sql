SELECT tarvix_drop_routine('spAdvParSQL');
-- The parameters of an advanced report, in id order, each with a new guid and
-- the name of its kind (a parameter with a guide name is of kind "1");
-- parameters of a kind FIELD_TYPE does not know are left out.
CREATE FUNCTION spAdvParSQL(p_id_advreport integer)
RETURNS TABLE (Par varchar, ParName varchar, ParType varchar, Guid varchar, GuidName varchar)
-- PL/pgSQL: the tables it reads may come later in the upgrade than the routine.
LANGUAGE plpgsql AS $$
BEGIN
  RETURN QUERY
  SELECT a.Par, a.ParName, ft.Field_Type_Name, ('{' || upper(gen_random_uuid()::text) || '}')::varchar, a.CheckGuideName
    FROM AdvParSql a
    JOIN LATERAL (SELECT f.Field_Type_Name FROM FIELD_TYPE f
                   WHERE trim(f.Field_Type_Sql) = CASE WHEN trim(coalesce(a.CheckGuideName, '')) <> '' THEN '1'
                                                       ELSE trim(a.ParType) END
                   ORDER BY f.id LIMIT 1) ft ON true
   WHERE p_id_advreport > 0 AND a.id_advreport = p_id_advreport
   ORDER BY a.id;
END
$$;
