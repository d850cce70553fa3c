-- Journal of the mail-sending settings: an update that sets any of the
-- journalled columns (whether or not the value changes) writes the old rows,
-- then the new rows, into LOG_CONSTANTS_SENDING with the session's user (-1 on
-- a connection without the session table) and one time stamp. Every user
-- of the database may read the journal, so its rows leave the password empty.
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
  INSERT INTO LOG_CONSTANTS_SENDING (date_oper, id_user_oper, oper, id_user, CheckTime, TimePost, PostMail, IP_DNS,
                                     IP_POSTSERVER, NameMail, Port, UserName, bitAutent, Sec)
    SELECT v_now, v_user, 'OLD_VALUE', o.id_user, o.CheckTime, o.TimePost, o.PostMail, o.IP_DNS,
           o.IP_POSTSERVER, o.NameMail, o.Port, o.UserName, o.bitAutent, o.Sec
    FROM old_rows o;
  INSERT INTO LOG_CONSTANTS_SENDING (date_oper, id_user_oper, oper, id_user, CheckTime, TimePost, PostMail, IP_DNS,
                                     IP_POSTSERVER, NameMail, Port, UserName, bitAutent, Sec)
    SELECT v_now, v_user, 'NEW_VALUE', n.id_user, n.CheckTime, n.TimePost, n.PostMail, n.IP_DNS,
           n.IP_POSTSERVER, n.NameMail, n.Port, n.UserName, n.bitAutent, n.Sec
    FROM new_rows n;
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
