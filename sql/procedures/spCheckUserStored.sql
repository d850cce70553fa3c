SELECT tarvix_drop_routine('spCheckUserStored');
-- The database switch's login into this database without a typed password:
-- p_Res = 1 when the user's stored password is empty (nothing to ask) or
-- equals p_Stored, the stored form the user's own database gave for him
-- (spPWD gives it only to that user's own connection). Then, as spCheckUser
-- does, the user becomes the CRM user of this connection; otherwise any user
-- recorded for it before is removed and the caller asks for the password.
-- Like spCheckUser, an ordinary login's check takes one attempt announced
-- before by SignInAttempt (tarvix_signin_ticket_take), so that stored forms
-- are guessed no faster than passwords; a match clears the attempts counted
-- for the user from this login and address.
CREATE FUNCTION spCheckUserStored(p_id_user integer, p_Stored varchar, INOUT p_Res smallint DEFAULT 0)
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_stored text;
  v_found boolean;
  v_token text;
BEGIN
  PERFORM tarvix_signin_ticket_take(p_id_user);
  SELECT true, coalesce(u.password, '') INTO v_found, v_stored
    FROM tUser u WHERE u.id_user = p_id_user AND coalesce(u."delete", 0) = 0;
  IF v_found AND (v_stored = '' OR (p_Stored IS NOT NULL AND v_stored = p_Stored)) THEN
    p_Res := 1;
    DELETE FROM tSignInAttempt a
     WHERE a.id_user = p_id_user AND a.login = session_user AND a.source = coalesce(host(inet_client_addr()), 'local');
    DELETE FROM tSessionUser s
     WHERE s.pid = pg_backend_pid() OR NOT EXISTS (SELECT 1 FROM pg_stat_activity a WHERE a.pid = s.pid);
    v_token := gen_random_uuid()::text;
    INSERT INTO tSessionUser (pid, token, id_user) VALUES (pg_backend_pid(), v_token, p_id_user);
    PERFORM set_config('tarvix.crm_session', v_token, false);
  ELSE
    p_Res := 0;
    DELETE FROM tSessionUser s WHERE s.pid = pg_backend_pid();
    PERFORM set_config('tarvix.crm_session', '', false);
  END IF;
END
$$;
