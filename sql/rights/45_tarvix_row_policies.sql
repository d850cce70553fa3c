-- Puts the row rules of the user role on a table, afresh: row security with
-- one policy for each kind of access, each an SQL condition on the row.
--   p_seen     the rows he reads
--   p_added    the rows he may add (NULL: those he reads)
--   p_changed  the rows he may change, before and after (NULL: those he may add)
--   p_removed  the rows he may remove (NULL: those he may change)
-- Members of the owner role are not bound by row security.
CREATE OR REPLACE FUNCTION tarvix_row_policies(p_table regclass, p_seen text, p_added text, p_changed text,
    p_removed text DEFAULT NULL) RETURNS void
LANGUAGE plpgsql SET search_path = public, pg_temp AS $$
DECLARE
  v_policy name;
  v_added constant text := coalesce(p_added, p_seen);
  v_changed constant text := coalesce(p_changed, v_added);
  v_removed constant text := coalesce(p_removed, v_changed);
BEGIN
  EXECUTE format('ALTER TABLE %s ENABLE ROW LEVEL SECURITY', p_table);
  FOR v_policy IN SELECT p.polname FROM pg_policy p WHERE p.polrelid = p_table
                     AND p.polname IN ('tarvix_rows', 'tarvix_read', 'tarvix_add', 'tarvix_change', 'tarvix_remove') LOOP
    EXECUTE format('DROP POLICY %I ON %s', v_policy, p_table);
  END LOOP;
  EXECUTE format('CREATE POLICY tarvix_read ON %s FOR SELECT TO tarvix_user USING (%s)', p_table, p_seen);
  EXECUTE format('CREATE POLICY tarvix_add ON %s FOR INSERT TO tarvix_user WITH CHECK (%s)', p_table, v_added);
  EXECUTE format('CREATE POLICY tarvix_change ON %s FOR UPDATE TO tarvix_user USING (%s) WITH CHECK (%s)',
                 p_table, v_changed, v_changed);
  EXECUTE format('CREATE POLICY tarvix_remove ON %s FOR DELETE TO tarvix_user USING (%s)', p_table, v_removed);
END
$$;
