SELECT tarvix_drop_routine('SAVE_USER_MAIL_SETTINGS');
-- The mail-client administration for one user: his first SMTP and POP3 rows
-- (made when missing) get the given server, port and store folder with his
-- own flags, and his mail switch is turned on. The login and password
-- (already scrambled) are written into the administrator's own rows only:
-- a colleague's rows keep the login and password he gave himself, so that
-- no user's row holds the mailbox password of another (the company mailbox
-- is received by the program of the user whose rows hold it, into the mail
-- store all users share). Other users' mail accounts are an administrator's
-- to write.
CREATE FUNCTION SAVE_USER_MAIL_SETTINGS(
  p_id_user integer,
  p_smtp_user varchar, p_smtp_password varchar, p_smtp_host varchar, p_smtp_port varchar, p_use_smtp integer,
  p_pop3_user varchar, p_pop3_password varchar, p_pop3_host varchar, p_pop3_port varchar, p_path varchar,
  p_delete_post integer, p_use_pop3 integer, p_alarm integer, p_only_current_user integer, p_with_all integer,
  p_show_only_hint integer)
RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_id integer;
  v_own constant boolean := p_id_user IS NOT DISTINCT FROM CurrentCrmUser();
BEGIN
  PERFORM RequireCrmAdministrator();
  SELECT s.id INTO v_id FROM CONSTANTS_SMTP s WHERE s.id_user = p_id_user ORDER BY s.id LIMIT 1;
  IF v_id IS NULL THEN
    INSERT INTO CONSTANTS_SMTP (id_user) VALUES (p_id_user) RETURNING id INTO v_id;
  END IF;
  UPDATE CONSTANTS_SMTP SET UserName = CASE WHEN v_own THEN p_smtp_user ELSE UserName END,
         Host = p_smtp_host, Port = p_smtp_port,
         Password = CASE WHEN v_own THEN p_smtp_password ELSE Password END, UseSmtp = p_use_smtp
   WHERE id = v_id;
  SELECT p.id INTO v_id FROM CONSTANTS_POP3 p WHERE p.id_user = p_id_user ORDER BY p.id LIMIT 1;
  IF v_id IS NULL THEN
    INSERT INTO CONSTANTS_POP3 (id_user) VALUES (p_id_user) RETURNING id INTO v_id;
  END IF;
  UPDATE CONSTANTS_POP3 SET UserName = CASE WHEN v_own THEN p_pop3_user ELSE UserName END,
         Host = p_pop3_host, Port = p_pop3_port,
         Password = CASE WHEN v_own THEN p_pop3_password ELSE Password END, PATH = trim(p_path), Alarm = p_alarm, OnlyCurrentUser = p_only_current_user,
         WithAll = p_with_all, DeletePost = p_delete_post, UsePop3 = p_use_pop3, ShowOnlyHint = p_show_only_hint
   WHERE id = v_id;
  UPDATE tUser SET postWrite = 1 WHERE id_user = p_id_user;
END
$$;
