-- Advanced reports: the guide type of report parameters (the fifth entry of
-- the parameter types, Field_Type_Sql "1"), which template databases carry
-- as row 11 of the type catalogue.
-- step E65
INSERT INTO field_type (id, Field_Type_Sql, Field_Type_Name) SELECT 11, '1', 'справочник' WHERE NOT EXISTS (SELECT 1 FROM field_type WHERE id = 11 OR btrim(Field_Type_Sql) = '1');
SELECT setval(pg_get_serial_sequence('field_type', 'id'), (SELECT max(id) FROM field_type));

-- Free-SQL reports of earlier releases had their statement compiled into
-- the function's own code, run with the rights of whoever ran the report:
-- each is made anew (AdvReportCompile), read only as the user role; a
-- function whose report no longer compiles, or that belongs to no report,
-- is dropped, so that it can no longer run as it was.
-- step E642
DO $recompile$ DECLARE r record; v_report integer; BEGIN
  FOR r IN SELECT p.oid::regprocedure AS obj, p.proname::text AS name FROM pg_proc p
            WHERE p.pronamespace = 'public'::regnamespace AND p.proname ~ '^xr[0-9a-f]{32}$' LOOP
    SELECT a.id_advreport INTO v_report FROM AdvReport a
     WHERE lower(btrim(a.NameXP)) = r.name ORDER BY a.id_advreport LIMIT 1; BEGIN
      IF v_report IS NULL THEN RAISE EXCEPTION 'no report'; END IF; PERFORM AdvReportCompile(v_report); EXCEPTION
      WHEN OTHERS THEN EXECUTE format('DROP FUNCTION IF EXISTS %s', r.obj); END; END LOOP; END
$recompile$;
