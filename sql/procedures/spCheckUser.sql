SELECT tarvix_drop_routine('spCheckUser');
-- The password check, and the login of this connection: p_Res = 1 when the
-- password's stored form equals the user's stored one (a missing stored value
-- counts as the empty text). A match records the user as the CRM user of the
-- connection (tSessionUser, read by CurrentCrmUser) and clears the attempts
-- counted for him from this login and address; a failed check removes any
-- user recorded for it before. Runs with the owner's rights and tells only
-- yes or no.
--
-- An ordinary login's check takes one attempt this connection announced
-- before (SignInAttempt) and that is committed (tarvix_signin_ticket_take):
-- the count of attempts is never undone and every guess waits its turn
-- there. Without one the check is refused (SQLSTATE TXL02).
CREATE FUNCTION spCheckUser(p_id_user integer, p_Password varchar, INOUT p_Res smallint DEFAULT 0)
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  stored text;
  found_user boolean;
  token text;
BEGIN
  PERFORM tarvix_signin_ticket_take(p_id_user);
  SELECT true, coalesce(password, '') INTO found_user, stored FROM tUser WHERE id_user = p_id_user;
  IF found_user AND stored = (SELECT u.p_productName FROM uspGetProductCode(p_Password) u) THEN
    p_Res := 1;
    DELETE FROM tSignInAttempt a
     WHERE a.id_user = p_id_user AND a.login = session_user AND a.source = coalesce(host(inet_client_addr()), 'local');
    -- Rows of connections that have ended go with the next login.
    DELETE FROM tSessionUser s
     WHERE s.pid = pg_backend_pid() OR NOT EXISTS (SELECT 1 FROM pg_stat_activity a WHERE a.pid = s.pid);
    token := gen_random_uuid()::text;
    INSERT INTO tSessionUser (pid, token, id_user) VALUES (pg_backend_pid(), token, p_id_user);
    PERFORM set_config('tarvix.crm_session', token, false);
  ELSE
    p_Res := 0;
    DELETE FROM tSessionUser s WHERE s.pid = pg_backend_pid();
    PERFORM set_config('tarvix.crm_session', '', false);
  END IF;
END
$$;
