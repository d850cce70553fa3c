-- The author of a journal row is the CRM user of the connection that writes
-- it: whatever the writer put into the author column (the trigger's
-- argument), a new row of a user who is no CRM administrator names him; a
-- connection that logged in as no CRM user writes no journal row (42501).
-- A change of a row keeps its author. Administrators (and the owner role's
-- logins: migrations, restores) keep the author they write, or are named
-- when they write none.
CREATE OR REPLACE FUNCTION tarvix_journal_author() RETURNS trigger
LANGUAGE plpgsql SET search_path = public, pg_temp AS $$
DECLARE
  v_user integer;
BEGIN
  IF CrmAdministrator() THEN
    IF TG_OP = 'INSERT' AND to_jsonb(NEW) ->> TG_ARGV[0] IS NULL AND CurrentCrmUser() IS NOT NULL THEN
      NEW := jsonb_populate_record(NEW, jsonb_build_object(TG_ARGV[0], CurrentCrmUser()));
    END IF;
    RETURN NEW;
  END IF;
  IF TG_OP = 'UPDATE' THEN
    RETURN jsonb_populate_record(NEW, jsonb_build_object(TG_ARGV[0], to_jsonb(OLD) -> TG_ARGV[0]));
  END IF;
  v_user := CurrentCrmUser();
  IF v_user IS NULL THEN
    RAISE EXCEPTION USING ERRCODE = '42501',
      MESSAGE = 'Недостаточно прав: журнал пишет только вошедший пользователь CRM.';
  END IF;
  NEW := jsonb_populate_record(NEW, jsonb_build_object(TG_ARGV[0], v_user));
  RETURN NEW;
END
$$;

-- On the journals the trigger runs only for a row whose author is not yet
-- the connection's CRM user (a row JournalWrite stamped passes untouched,
-- whatever its number of rows): for the others it would change nothing.
DO $journals$
DECLARE
  j record;
BEGIN
  FOR j IN SELECT * FROM (VALUES ('shadowing_contacts', 'user'), ('shadowing_history', 'id_user'),
                                 ('shadowing_page', 'id_user'), ('shadowing_task', 'id_user'),
                                 ('shadowing_taskdate', 'id_user'), ('journal_task', 'id_user')) v(t, col) LOOP
    CONTINUE WHEN to_regclass(j.t) IS NULL;
    EXECUTE format('DROP TRIGGER IF EXISTS tarvix_journal_author ON %I', j.t);
    EXECUTE format('CREATE TRIGGER tarvix_journal_author BEFORE INSERT ON %1$I FOR EACH ROW '
                   'WHEN (NEW.%2$I IS NULL OR NEW.%2$I IS DISTINCT FROM CurrentCrmUser()) '
                   'EXECUTE FUNCTION tarvix_journal_author(%2$L)', j.t, j.col);
  END LOOP;
END
$journals$;
