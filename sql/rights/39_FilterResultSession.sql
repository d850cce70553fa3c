-- A filter's stored result (FILTERS_RESULT) belongs to the session that ran
-- the filter: every program has its own result of each filter, replaced by
-- its next run, and its rows go once the session has ended
-- (FilterResultsCleanup). The key of a session: a program signed in as a
-- CRM user shares one secret token among its connections (tSessionUser),
-- and its key is a one-way digest of that token, so that the key tells
-- nobody the token; a connection that has not signed in (the owner's
-- logins) is keyed by its server process and login.
CREATE OR REPLACE FUNCTION FilterResultSessionKey(p_token text, p_pid integer, p_login text) RETURNS text
LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE WHEN p_token IS NOT NULL THEN 's' || encode(sha256(convert_to(p_token, 'UTF8')), 'hex')
              ELSE 'p' || p_pid || ':' || p_login END
$$;

-- The key of this connection's session.
CREATE OR REPLACE FUNCTION FilterResultSession() RETURNS text
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT FilterResultSessionKey((SELECT s.token FROM tSessionUser s
                                  WHERE s.pid = pg_backend_pid() AND s.token = current_setting('tarvix.crm_session', true)),
                                pg_backend_pid(), session_user)
$$;
