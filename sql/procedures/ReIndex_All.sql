SELECT tarvix_drop_routine('ReIndex_All');
-- Rebuilds the indexes of every table of the database, with a notice naming
-- each table in capitals; a table that fails is reported and the others go
-- on. Ends with "ReIndex completed for all tables.".
CREATE FUNCTION ReIndex_All()
RETURNS void
LANGUAGE plpgsql AS $$
DECLARE
  r record;
BEGIN
  FOR r IN SELECT c.relname FROM pg_class c
            WHERE c.relnamespace = 'public'::regnamespace AND c.relkind = 'r' ORDER BY c.relname LOOP
    RAISE NOTICE '%', upper(r.relname);
    BEGIN
      EXECUTE format('REINDEX TABLE %I', r.relname);
    EXCEPTION WHEN others THEN
      RAISE NOTICE '%', SQLERRM;
    END;
  END LOOP;
  RAISE NOTICE ' ';
  RAISE NOTICE 'ReIndex completed for all tables.';
END
$$;
