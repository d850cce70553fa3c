SELECT tarvix_drop_routine('MailPassword');
-- The stored (scrambled) password of a user's mail account: his first row of
-- CONSTANTS_POP3, CONSTANTS_SMTP or CONSTANTS_SENDING (p_table), NULL when he
-- has none. The user role reads no password column of these tables; the
-- program's receiving and sending, and its settings windows, take the
-- password from here, and only for the CRM user of the connection
-- (RequireOwnMailAccount), so that a mailbox's password goes to nobody but
-- the user whose program receives with it.
CREATE FUNCTION MailPassword(p_table varchar, p_id_user integer) RETURNS varchar
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_table text := lower(btrim(coalesce(p_table, '')));
  v_password varchar;
BEGIN
  PERFORM RequireOwnMailAccount(p_id_user);
  IF v_table NOT IN ('constants_pop3', 'constants_smtp', 'constants_sending') THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = format('Нет почтовой учетной записи "%s".', p_table);
  END IF;
  EXECUTE format('SELECT t.Password FROM %I t WHERE t.id_user = $1 ORDER BY t.id LIMIT 1', v_table)
    INTO v_password USING p_id_user;
  RETURN v_password;
END
$$;
