SELECT tarvix_drop_routine('AdvSelectFieldIfing');
-- The conditions of an advanced report, in id order, each with a new guid and
-- its place from 1 (as id and funcId); the real names are left empty.
CREATE FUNCTION AdvSelectFieldIfing(p_id_advreport integer)
RETURNS TABLE (newguid varchar, field1eng varchar, field1alias varchar, field2eng varchar, field2alias varchar,
               IfingEng varchar, IfingAlias varchar, LinksEng varchar, Links varchar, intStep integer,
               id_advreport integer, id integer, CheckParam smallint, CheckParamType varchar, CheckGuideName varchar,
               funcId integer)
-- PL/pgSQL: the tables it reads may come later in the upgrade than the routine.
LANGUAGE plpgsql AS $$
BEGIN
  RETURN QUERY
  SELECT ('{' || upper(gen_random_uuid()::text) || '}')::varchar, NULL::varchar, t.field1alias, NULL::varchar,
         t.field2alias, NULL::varchar, t.IfingAlias, t.LinksEng, t.Links, t.intStep, t.id_advreport,
         (row_number() OVER (ORDER BY t.id))::integer, t.CheckParam, t.CheckParamType, t.CheckGuideName,
         (row_number() OVER (ORDER BY t.id))::integer
    FROM AdvTable3 t
   WHERE p_id_advreport > 0 AND t.id_advreport = p_id_advreport
   ORDER BY t.id;
END
$$;
