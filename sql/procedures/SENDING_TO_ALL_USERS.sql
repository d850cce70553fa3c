SELECT tarvix_drop_routine('SENDING_TO_ALL_USERS');
-- "Apply the settings to every user": every active user without a sending
-- row gets the default one, then every other user's rows take the values of
-- the caller's row (its first by id) but the password: each user keeps
-- his own, the caller's is never handed to others. The rows of other
-- users are out of an ordinary user's reach, so this runs with the owner's
-- rights, for CRM administrators only; the source row is that of the CRM
-- user of the connection (the one passed only where the login proved none,
-- i.e. an owner or superuser login).
CREATE FUNCTION SENDING_TO_ALL_USERS(p_id_user integer) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_user integer;
  s CONSTANTS_SENDING%ROWTYPE;
BEGIN
  PERFORM RequireCrmAdministrator();
  v_user := coalesce(CurrentCrmUser(), p_id_user);
  SELECT * INTO s FROM CONSTANTS_SENDING WHERE id_user = v_user ORDER BY id LIMIT 1;
  IF NOT FOUND THEN
    RAISE EXCEPTION USING ERRCODE = 'P0002', MESSAGE = 'Нет настроек рассылки текущего пользователя.';
  END IF;
  INSERT INTO CONSTANTS_SENDING (id_user, CheckTime, TimePost, PostMail, IP_DNS, Port, Sec)
    SELECT u.id_user, 10, 50, 'post@example.com', '', '25', 0
      FROM tUser u
     WHERE coalesce(u."delete", 0) <> 1
       AND NOT EXISTS (SELECT 1 FROM CONSTANTS_SENDING c WHERE c.id_user = u.id_user)
     ORDER BY u.id_user;
  UPDATE CONSTANTS_SENDING SET
    CheckTime = s.CheckTime, TimePost = s.TimePost, PostMail = s.PostMail, IP_DNS = s.IP_DNS,
    IP_POSTSERVER = s.IP_POSTSERVER, NameMail = s.NameMail, Port = s.Port, UserName = s.UserName,
    bitAutent = s.bitAutent, Sec = s.Sec
   WHERE id_user IS DISTINCT FROM v_user;
END
$$;
