-- The page tables made before their indexes were: each gets them now.
-- step E492
SELECT IndexPageTables();
-- The page tables made before leave half of each heap page free for their
-- rows' new versions too (rows written from now on; those already there
-- move once, at their next change).
-- step E722
DO $$ DECLARE r record; BEGIN
  FOR r IN SELECT DISTINCT c.oid::regclass AS t FROM PageName p
             JOIN pg_class c ON c.relnamespace = 'public'::regnamespace
                            AND c.relname = lower(btrim(p.Name)) AND c.relkind = 'r' LOOP
    EXECUTE format('ALTER TABLE %s SET (fillfactor = 50)', r.t); END LOOP; END
$$;
