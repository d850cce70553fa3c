SELECT tarvix_drop_routine('SignInAttempt');
-- Announces a sign-in attempt for a CRM user; the password check that
-- follows (spCheckUser) takes it on the same connection. Called on its own,
-- outside a transaction of the caller's, so that its record is committed
-- before any password is checked: the attempt counts as a failed one until
-- the right password clears it, and nothing the caller does afterwards
-- (rolling back, cutting the check short) takes it back. Attempts are
-- counted per CRM user, login and client address: after five in a row
-- without the right password, the next one from the same login and address
-- waits 5 seconds, the wait doubling with each further one up to 5 minutes
-- (SQLSTATE TXL01, the message says how long); the user's other logins and
-- addresses are not held up.
CREATE FUNCTION SignInAttempt(p_id_user integer) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_login name := session_user;
  v_source text := coalesce(host(inet_client_addr()), 'local');
  v_failures integer;
  v_last timestamptz;
  v_wait interval;
  v_class constant integer := abs(hashtext('tarvix.signin.ticket'));
  v_ticket bigint;
  v_held record;
BEGIN
  -- Announcements from one login and address for one user take turns.
  PERFORM pg_advisory_xact_lock(hashtext('tarvix.signin'), hashtext(coalesce(p_id_user, 0) || '/' || v_login || '/' || v_source));
  SELECT a.failures, a.last_failure INTO v_failures, v_last
    FROM tSignInAttempt a WHERE a.id_user = p_id_user AND a.login = v_login AND a.source = v_source;
  IF coalesce(v_failures, 0) >= 5 THEN
    v_wait := least(300, 5 * 2 ^ least(v_failures - 5, 6)) * interval '1 second';
    IF clock_timestamp() < v_last + v_wait THEN
      RAISE EXCEPTION USING ERRCODE = 'TXL01',
        MESSAGE = format('Слишком много неверных паролей подряд для этого пользователя. '
                         'Вход приостановлен: повторите через %s с.',
                         ceil(extract(epoch FROM v_last + v_wait - clock_timestamp()))::integer);
    END IF;
  END IF;
  INSERT INTO tSignInAttempt AS a (id_user, login, source, failures, last_failure)
  VALUES (coalesce(p_id_user, 0), v_login, v_source, 1, clock_timestamp())
  ON CONFLICT (id_user, login, source) DO UPDATE SET failures = a.failures + 1, last_failure = clock_timestamp();
  -- Announcements not checked within ten minutes lapse; the locks of this
  -- connection on announcements it rolled back are let go.
  DELETE FROM tSignInTicket t WHERE t.issued < clock_timestamp() - interval '10 minutes';
  FOR v_held IN SELECT l.objid FROM pg_locks l
                 WHERE l.locktype = 'advisory' AND l.pid = pg_backend_pid() AND l.objsubid = 2
                   AND l.classid = v_class::oid AND l.granted
                   AND NOT EXISTS (SELECT 1 FROM tSignInTicket t WHERE t.id = l.objid::bigint) LOOP
    PERFORM pg_advisory_unlock(v_class, v_held.objid::bigint::integer);
  END LOOP;
  INSERT INTO tSignInTicket (id_user, xid) VALUES (coalesce(p_id_user, 0), pg_current_xact_id())
  RETURNING id INTO v_ticket;
  -- This connection's, until its check takes it.
  PERFORM pg_advisory_lock(v_class, v_ticket::integer);
END
$$;
