-- A further connection of a client that has logged in (a worker of the mail
-- or of a mailing) takes on the CRM user of the client's login connection:
-- it hands over the secret token of that connection (tarvix.crm_session),
-- and when that connection is still open under the same login, this one
-- counts as logged in as the same user (CurrentCrmUser). True when it does.
CREATE OR REPLACE FUNCTION tarvix_join_crm_session(p_token text) RETURNS boolean
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_user integer;
BEGIN
  IF coalesce(p_token, '') = '' THEN
    RETURN false;
  END IF;
  SELECT s.id_user INTO v_user
    FROM tSessionUser s JOIN pg_stat_activity a ON a.pid = s.pid
   WHERE s.token = p_token AND a.usename = session_user
   LIMIT 1;
  IF v_user IS NULL THEN
    RETURN false;
  END IF;
  INSERT INTO tSessionUser (pid, token, id_user) VALUES (pg_backend_pid(), p_token, v_user)
    ON CONFLICT (pid) DO UPDATE SET token = EXCLUDED.token, id_user = EXCLUDED.id_user, since = now();
  PERFORM set_config('tarvix.crm_session', p_token, false);
  RETURN true;
END
$$;
