-- The CRM user that this connection logged in as (proved by the password
-- check, spCheckUser); NULL when the connection has not logged in.
CREATE OR REPLACE FUNCTION CurrentCrmUser() RETURNS integer
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT s.id_user FROM tSessionUser s
   WHERE s.pid = pg_backend_pid() AND s.token = current_setting('tarvix.crm_session', true)
$$;
