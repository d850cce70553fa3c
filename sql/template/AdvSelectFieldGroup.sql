SELECT tarvix_drop_routine('AdvSelectFieldGroup');
-- The grouping steps of an advanced report in id order, each with a new
-- guid as its key; for 0 no rows but the same columns.
CREATE FUNCTION AdvSelectFieldGroup(p_id_advreport integer)
RETURNS TABLE (newguid varchar, fieldalias varchar, FieldResAlias varchar, FieldNewName varchar, intStep integer)
LANGUAGE plpgsql AS $$
BEGIN
  RETURN QUERY
  SELECT ('{' || upper(gen_random_uuid()::text) || '}')::varchar, t.Fieldalias, t.FieldResAlias, t.FieldNewName,
         t.intStep
    FROM AdvTable2 t
   WHERE p_id_advreport > 0 AND t.id_advreport = p_id_advreport
   ORDER BY t.id;
END
$$;
