SELECT tarvix_drop_routine('spCheckUser');
-- The password check, and the login of this connection: p_Res = 1 when the
-- password's stored form equals the user's stored one (a missing stored value
-- counts as the empty text). A match records the user as the CRM user of the
-- connection (tSessionUser, read by CurrentCrmUser); a failed check removes
-- any user recorded for it before. Runs with the owner's rights and tells
-- only yes or no; failed passwords slow the next tries down (see below).
CREATE FUNCTION spCheckUser(p_id_user integer, p_Password varchar, INOUT p_Res smallint DEFAULT 0)
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  stored text;
  found_user boolean;
  token text;
  v_failures integer;
  v_last timestamptz;
  v_wait interval;
BEGIN
  -- Tries for one user take turns; after five failed passwords in a row the
  -- next waits 5 seconds, and the wait doubles with each further failure up
  -- to 5 minutes (SQLSTATE TXL01, the message says how long). Every failed
  -- password also costs half a second, so that tries whose record is rolled
  -- back are slowed as well.
  PERFORM pg_advisory_xact_lock(hashtext('tarvix.signin'), coalesce(p_id_user, 0));
  SELECT f.failures, f.last_failure INTO v_failures, v_last FROM tSignInFailure f WHERE f.id_user = p_id_user;
  IF coalesce(v_failures, 0) >= 5 THEN
    v_wait := least(300, 5 * 2 ^ least(v_failures - 5, 6)) * interval '1 second';
    IF clock_timestamp() < v_last + v_wait THEN
      RAISE EXCEPTION USING ERRCODE = 'TXL01',
        MESSAGE = format('Слишком много неверных паролей подряд для этого пользователя. '
                         'Вход приостановлен: повторите через %s с.',
                         ceil(extract(epoch FROM v_last + v_wait - clock_timestamp()))::integer);
    END IF;
  END IF;
  SELECT true, coalesce(password, '') INTO found_user, stored FROM tUser WHERE id_user = p_id_user;
  IF found_user AND stored = (SELECT u.p_productName FROM uspGetProductCode(p_Password) u) THEN
    p_Res := 1;
    DELETE FROM tSignInFailure f WHERE f.id_user = p_id_user;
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
    IF found_user THEN
      INSERT INTO tSignInFailure AS f (id_user, failures, last_failure) VALUES (p_id_user, 1, clock_timestamp())
        ON CONFLICT (id_user) DO UPDATE SET failures = f.failures + 1, last_failure = clock_timestamp();
    END IF;
    PERFORM pg_sleep(0.5);
  END IF;
END
$$;
