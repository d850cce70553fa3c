SELECT tarvix_drop_routine('AdvDeleteTable');
-- Drops a work table of the calling session ("#Prom_AdvReportStep1" is the
-- session's temp table prom_advreportstep1); nothing happens when the session
-- has none of that name. Only the session's own temp tables are touched.
CREATE FUNCTION AdvDeleteTable(p_TableName varchar) RETURNS void
LANGUAGE plpgsql AS $$
DECLARE
  v_name text := lower(btrim(ltrim(btrim(coalesce(p_TableName, '')), '#')));
  v_schema text;
BEGIN
  SELECT n.nspname INTO v_schema
    FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace
   WHERE c.relnamespace = pg_my_temp_schema() AND c.relname = v_name AND c.relkind = 'r';
  IF v_schema IS NOT NULL THEN
    EXECUTE format('DROP TABLE %I.%I', v_schema, v_name);
  END IF;
END
$$;
