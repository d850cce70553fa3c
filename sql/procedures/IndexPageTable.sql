SELECT tarvix_drop_routine('IndexPageTable');
-- The indexes a page table's reads use: one contact's rows, and the rows of a
-- period by their record date. A column that already leads an index of the
-- table gets none more, so running this again changes nothing; a table
-- without the column (a page made by hand) is left as it is. Runs with the
-- caller's rights: the owner of the table makes its indexes.
CREATE FUNCTION IndexPageTable(p_table regclass) RETURNS void
LANGUAGE plpgsql SET search_path = public, pg_temp AS $$
DECLARE
  v_col text;
BEGIN
  FOREACH v_col IN ARRAY ARRAY['id_contacts', 'daterecord'] LOOP
    CONTINUE WHEN NOT EXISTS (SELECT 1 FROM pg_attribute a WHERE a.attrelid = p_table AND a.attname = v_col
                                 AND a.attnum > 0 AND NOT a.attisdropped);
    CONTINUE WHEN EXISTS (SELECT 1 FROM pg_index i JOIN pg_attribute a
                                 ON a.attrelid = i.indrelid AND a.attnum = i.indkey[0]
                           WHERE i.indrelid = p_table AND a.attname = v_col);
    EXECUTE format('CREATE INDEX ON %s (%I)', p_table, v_col);
  END LOOP;
END
$$;

-- Every page table there is, as PageName names them.
CREATE FUNCTION IndexPageTables() RETURNS void
LANGUAGE plpgsql SET search_path = public, pg_temp AS $$
DECLARE
  r record;
BEGIN
  FOR r IN SELECT DISTINCT c.oid::regclass AS t FROM PageName p
             JOIN pg_class c ON c.relnamespace = 'public'::regnamespace
                            AND c.relname = lower(btrim(p.Name)) AND c.relkind IN ('r', 'p') LOOP
    PERFORM IndexPageTable(r.t);
  END LOOP;
END
$$;
