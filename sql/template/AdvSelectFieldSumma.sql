SELECT tarvix_drop_routine('AdvSelectFieldSumma');
-- The arithmetic steps of an advanced report in id order, each with a new
-- guid as its key; for 0 no rows but the same columns.
CREATE FUNCTION AdvSelectFieldSumma(p_id_advreport integer)
RETURNS TABLE (newguid varchar, field1alias varchar, IfingAlias varchar, field2alias varchar,
               FieldResAlias varchar, intStep integer)
LANGUAGE plpgsql AS $$
BEGIN
  RETURN QUERY
  SELECT ('{' || upper(gen_random_uuid()::text) || '}')::varchar, t.field1alias, t.IfingAlias, t.field2alias,
         t.FieldResAlias, t.intStep
    FROM AdvTable1 t
   WHERE p_id_advreport > 0 AND t.id_advreport = p_id_advreport
   ORDER BY t.id;
END
$$;
