SELECT tarvix_drop_routine('tarvix_signin_ticket_take');
-- Takes, for a password check of an ordinary login (spCheckUser,
-- spCheckUserStored), one sign-in attempt for the user that this connection
-- announced before (SignInAttempt) and that is committed: each announcement
-- serves one check, also when the caller rolls the check back (the
-- connection's lock on it, which proves it its own, is let go, and a
-- rollback does not take it again), so the count of attempts is never undone
-- and every guess waits its turn there. Without one the check is refused
-- (SQLSTATE TXL02). The owner role's logins, which may read the stored forms
-- anyway, check without one. Runs with the rights of the check that calls
-- it; the user role cannot call it on its own.
CREATE FUNCTION tarvix_signin_ticket_take(p_id_user integer) RETURNS void
LANGUAGE plpgsql SET search_path = public, pg_temp AS $$
DECLARE
  v_class constant integer := abs(hashtext('tarvix.signin.ticket'));
  v_ticket bigint;
BEGIN
  IF pg_has_role(session_user, 'tarvix_owner', 'MEMBER') THEN
    RETURN;
  END IF;
  SELECT t.id INTO v_ticket
    FROM tSignInTicket t
   WHERE t.id_user = coalesce(p_id_user, 0)
     AND pg_xact_status(t.xid) = 'committed'
     AND t.issued >= clock_timestamp() - interval '10 minutes'
     AND EXISTS (SELECT 1 FROM pg_locks l
                  WHERE l.locktype = 'advisory' AND l.pid = pg_backend_pid() AND l.objsubid = 2 AND l.granted
                    AND l.classid = v_class::oid AND l.objid = t.id::oid)
   ORDER BY t.id LIMIT 1;
  IF v_ticket IS NULL THEN
    RAISE EXCEPTION USING ERRCODE = 'TXL02',
      MESSAGE = 'Пароль не проверен: попытка входа не объявлена заранее отдельной командой (SignInAttempt).';
  END IF;
  -- Taken, whatever becomes of this transaction: no connection holds it
  -- any more.
  PERFORM pg_advisory_unlock(v_class, v_ticket::integer);
  DELETE FROM tSignInTicket t WHERE t.id = v_ticket;
END
$$;
