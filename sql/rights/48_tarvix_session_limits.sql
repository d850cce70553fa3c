-- No connection holds the others up for long: every login of a company
-- database (the default of the database, so also a login made after this
-- ran) waits for a lock at most 20 seconds and is ended after 10 minutes
-- idle inside an open transaction. A wait that runs out is refused with
-- SQLSTATE 55P03, which the client shows as a record a colleague is
-- changing. Tarvix Update keeps to it as well: a step that meets a
-- colleague's lock that long fails and the database is reported, as with any
-- lock time-out the server's administrator sets; the backups are not held
-- to it (pg_dump sets its own). These are defaults: a login may change them
-- for its own session, so the lock wait of the others is what keeps them
-- from waiting on it. Setting them needs the database's owner (an
-- administrator's login, a member of tarvix_owner); a login that is not is
-- told so.
CREATE OR REPLACE FUNCTION tarvix_session_limits(p_database name) RETURNS void
LANGUAGE plpgsql SET search_path = public, pg_temp AS $$
BEGIN
  EXECUTE format('ALTER DATABASE %I SET lock_timeout = %L', p_database, '20s');
  EXECUTE format('ALTER DATABASE %I SET idle_in_transaction_session_timeout = %L', p_database, '10min');
END
$$;

SELECT tarvix_session_limits(current_database());
