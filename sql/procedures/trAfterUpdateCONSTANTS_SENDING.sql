-- Journal of the mail-sending settings: an update that sets any of the
-- journalled columns (whether or not the value changes) writes the old rows,
-- then the new rows, into LOG_CONSTANTS_SENDING with the session's user (-1 on
-- a connection without the session table) and one time stamp, through
-- JournalWrite (the user role writes no journal row itself; a connection
-- signed in as a CRM user is named as such). The journal's rows leave the
-- password empty.
--
-- A row trigger limited to those columns marks the statement; the statement
-- trigger, which sees all old and new rows, writes the journal.
SELECT tarvix_drop_routine('trAfterUpdateCONSTANTS_SENDING');
SELECT tarvix_drop_routine('trAfterUpdateCONSTANTS_SENDING_mark');

CREATE FUNCTION trAfterUpdateCONSTANTS_SENDING_mark() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
  PERFORM set_config('tarvix.constants_sending_set', '1', true);
  RETURN NULL;
END
$$;

CREATE FUNCTION trAfterUpdateCONSTANTS_SENDING() RETURNS trigger
LANGUAGE plpgsql AS $$
DECLARE
  v_user integer;
  v_now timestamp;
BEGIN
  IF coalesce(current_setting('tarvix.constants_sending_set', true), '') <> '1' THEN
    RETURN NULL;
  END IF;
  PERFORM set_config('tarvix.constants_sending_set', '', true);
  v_user := tarvix_session_user();
  v_now := getdate();
  PERFORM JournalWrite('log_constants_sending', (
    SELECT coalesce(jsonb_agg(jsonb_build_object(
             'date_oper', v_now, 'id_user_oper', v_user, 'oper', x.oper, 'id_user', x.id_user,
             'checktime', x.CheckTime, 'timepost', x.TimePost, 'postmail', x.PostMail, 'ip_dns', x.IP_DNS,
             'ip_postserver', x.IP_POSTSERVER, 'namemail', x.NameMail, 'port', x.Port, 'username', x.UserName,
             'bitautent', x.bitAutent, 'sec', x.Sec) ORDER BY x.part, x.ord), '[]'::jsonb)
      FROM (SELECT 1 AS part, row_number() OVER () AS ord, 'OLD_VALUE' AS oper, o.* FROM old_rows o
            UNION ALL
            SELECT 2, row_number() OVER (), 'NEW_VALUE', n.* FROM new_rows n) x));
  RETURN NULL;
END
$$;

CREATE TRIGGER trAfterUpdateCONSTANTS_SENDING_mark
  AFTER UPDATE OF UserName, Password, id_user, CheckTime, TimePost, PostMail, IP_DNS, IP_POSTSERVER, NameMail, Port,
                  bitAutent, Sec
  ON CONSTANTS_SENDING FOR EACH ROW EXECUTE FUNCTION trAfterUpdateCONSTANTS_SENDING_mark();

CREATE TRIGGER trAfterUpdateCONSTANTS_SENDING
  AFTER UPDATE ON CONSTANTS_SENDING
  REFERENCING OLD TABLE AS old_rows NEW TABLE AS new_rows
  FOR EACH STATEMENT EXECUTE FUNCTION trAfterUpdateCONSTANTS_SENDING();
