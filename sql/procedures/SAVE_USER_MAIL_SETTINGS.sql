SELECT tarvix_drop_routine('SAVE_USER_MAIL_SETTINGS');
-- The mail-client administration for one user: his first SMTP and POP3 rows
-- (made when missing) get the given server, login, password (already
-- scrambled) and store folder with his own flags, and his mail switch is
-- turned on. Other users' mail accounts are an administrator's to write.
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
BEGIN
  PERFORM RequireCrmAdministrator();
  SELECT s.id INTO v_id FROM CONSTANTS_SMTP s WHERE s.id_user = p_id_user ORDER BY s.id LIMIT 1;
  IF v_id IS NULL THEN
    INSERT INTO CONSTANTS_SMTP (id_user) VALUES (p_id_user) RETURNING id INTO v_id;
  END IF;
  UPDATE CONSTANTS_SMTP SET UserName = p_smtp_user, Host = p_smtp_host, Port = p_smtp_port,
         Password = p_smtp_password, UseSmtp = p_use_smtp
   WHERE id = v_id;
  SELECT p.id INTO v_id FROM CONSTANTS_POP3 p WHERE p.id_user = p_id_user ORDER BY p.id LIMIT 1;
  IF v_id IS NULL THEN
    INSERT INTO CONSTANTS_POP3 (id_user) VALUES (p_id_user) RETURNING id INTO v_id;
  END IF;
  UPDATE CONSTANTS_POP3 SET UserName = p_pop3_user, Host = p_pop3_host, Port = p_pop3_port,
         Password = p_pop3_password, PATH = trim(p_path), Alarm = p_alarm, OnlyCurrentUser = p_only_current_user,
         WithAll = p_with_all, DeletePost = p_delete_post, UsePop3 = p_use_pop3, ShowOnlyHint = p_show_only_hint
   WHERE id = v_id;
  UPDATE tUser SET postWrite = 1 WHERE id_user = p_id_user;
END
$$;
