-- A filter's stored result is its session's (FilterResultSession, made
-- with the other rights routines).
-- A user reaches the rows of his own session only (an administrator every
-- row); rows written without a key get the writer's. The rule on contacts'
-- rows (tarvix_secure_contact_table) holds beside it.
DO $results$
DECLARE
  r record;
BEGIN
  IF NOT EXISTS (SELECT 1 FROM pg_attribute a WHERE a.attrelid = to_regclass('filters_result')
                    AND a.attname = 'crm_session' AND NOT a.attisdropped) THEN
    RETURN;
  END IF;
  ALTER TABLE FILTERS_RESULT ALTER COLUMN crm_session SET DEFAULT FilterResultSession();
  ALTER TABLE FILTERS_RESULT ENABLE ROW LEVEL SECURITY;
  FOR r IN SELECT p.polname FROM pg_policy p
            WHERE p.polrelid = 'filters_result'::regclass AND p.polname IN ('tarvix_rows', 'tarvix_own') LOOP
    EXECUTE format('DROP POLICY %I ON filters_result', r.polname);
  END LOOP;
  CREATE POLICY tarvix_own ON FILTERS_RESULT FOR ALL TO tarvix_user
    USING (crm_session = (SELECT FilterResultSession()) OR (SELECT CrmAdministrator()))
    WITH CHECK (crm_session = (SELECT FilterResultSession()) OR (SELECT CrmAdministrator()));
END
$results$;
