SELECT tarvix_drop_routine('SELECT_NoCheckTime');
-- A user's exceptions from the edit-time check, one per page: the rows of
-- deleted pages go (for every user), a row (NoCheckTime 0) is made for each
-- page and for the contact history (-1) that the user has none for - once,
-- also for two callers at once. Result: the user's rows of the pages that are
-- not deleted with the page's name, then the contact history's row.
CREATE FUNCTION SELECT_NoCheckTime(p_id_user integer)
RETURNS TABLE (id bigint, id_page integer, id_user integer, NameRus varchar, NoCheckTime smallint)
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  -- It completes rights rows: an administrator's call, with the owner's rights.
  PERFORM RequireCrmAdministrator();
  PERFORM pg_advisory_xact_lock(7720, hashtext('tNoCheckTime'));
  DELETE FROM tNoCheckTime t WHERE t.id_page IN (SELECT pn.id FROM PageName pn WHERE pn.DeletePages = 1);
  INSERT INTO tNoCheckTime (id_page, id_user, NoCheckTime)
    SELECT p.pid, p_id_user, 0
      FROM (SELECT pn.id AS pid FROM PageName pn WHERE coalesce(pn.DeletePages, 0) = 0
            UNION SELECT -1) p
     WHERE NOT EXISTS (SELECT 1 FROM tNoCheckTime t WHERE t.id_user = p_id_user AND t.id_page = p.pid)
     ORDER BY p.pid;
  RETURN QUERY
    SELECT q.i, q.pg, q.u, q.nm, q.nc FROM (
      SELECT 0 AS grp, t.id AS i, t.id_page AS pg, t.id_user AS u, pn.NameRus::varchar AS nm, t.NoCheckTime AS nc
        FROM tNoCheckTime t JOIN PageName pn ON pn.id = t.id_page
       WHERE t.id_user = p_id_user AND coalesce(pn.DeletePages, 0) = 0
      UNION ALL
      SELECT 1, t.id, t.id_page, t.id_user, 'История контакта'::varchar, t.NoCheckTime
        FROM tNoCheckTime t WHERE t.id_user = p_id_user AND t.id_page = -1) q
     ORDER BY q.grp, q.pg, q.i;
END
$$;
