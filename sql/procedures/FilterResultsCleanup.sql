SELECT tarvix_drop_routine('FilterResultsCleanup');
-- Removes the stored filter results of sessions that have ended (a program
-- closed or killed, a connection lost) and rows without a session. The
-- sessions the table holds are found on its index one by one, so that the
-- cost follows the number of sessions, not of rows. Runs with the owner's
-- rights: the row rules let a user reach his own session's rows only.
CREATE FUNCTION FilterResultsCleanup() RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_open text[];
BEGIN
  SELECT coalesce(array_agg(FilterResultSessionKey(s.token, NULL, NULL)), '{}') INTO v_open
    FROM tSessionUser s JOIN pg_stat_activity a ON a.pid = s.pid;
  SELECT v_open || coalesce(array_agg(FilterResultSessionKey(NULL, a.pid, a.usename::text)), '{}') INTO v_open
    FROM pg_stat_activity a WHERE a.usename IS NOT NULL;
  DELETE FROM FILTERS_RESULT r WHERE r.crm_session IS NULL;
  DELETE FROM FILTERS_RESULT r
   WHERE r.crm_session IN (
     WITH RECURSIVE held(key) AS (
       SELECT min(f.crm_session) FROM FILTERS_RESULT f
       UNION ALL
       SELECT (SELECT min(f.crm_session) FROM FILTERS_RESULT f WHERE f.crm_session > h.key) FROM held h
        WHERE h.key IS NOT NULL
     )
     SELECT h.key FROM held h WHERE h.key IS NOT NULL AND h.key <> ALL (v_open));
END
$$;
