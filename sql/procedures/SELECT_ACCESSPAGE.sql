SELECT tarvix_drop_routine('SELECT_ACCESSPAGE');
-- The page rights of a role: first the role's right to the contact history
-- (page -1) is made when missing (once, also for two callers at once); then
-- the pages that are not deleted, those the role may open first (TYPE 1,
-- flags from its row) and the others (TYPE 0, flags 0), each group by id;
-- last the contact history, always ticked, with the flags of its row.
CREATE FUNCTION SELECT_ACCESSPAGE(p_id_role integer)
RETURNS TABLE (id integer, EngName varchar, RusName varchar, "TYPE" smallint, OnlyRead smallint,
               WithoutTime smallint)
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  -- It completes rights rows: an administrator's call, with the owner's rights.
  PERFORM RequireCrmAdministrator();
  PERFORM pg_advisory_xact_lock(7720, hashtext('tUserPage'));
  INSERT INTO tUserPage (id_role, id_page, OnlyRead, WithoutTime)
    SELECT p_id_role, -1, 0, 0
     WHERE NOT EXISTS (SELECT 1 FROM tUserPage up WHERE up.id_role = p_id_role AND up.id_page = -1);
  RETURN QUERY
    SELECT q.pid, q.en, q.ru, q.tp, q.ro, q.wt FROM (
      SELECT 0 AS grp, pn.id AS pid, pn.Name::varchar AS en, pn.NameRus::varchar AS ru,
             (CASE WHEN up.n > 0 THEN 1 ELSE 0 END)::smallint AS tp,
             (CASE WHEN up.n > 0 THEN coalesce(up.ro, 0) ELSE 0 END)::smallint AS ro,
             (CASE WHEN up.n > 0 THEN coalesce(up.wt, 0) ELSE 0 END)::smallint AS wt
        FROM PageName pn
        LEFT JOIN LATERAL (SELECT count(*) AS n, max(u.OnlyRead) AS ro, max(u.WithoutTime) AS wt
                             FROM tUserPage u WHERE u.id_role = p_id_role AND u.id_page = pn.id) up ON true
       WHERE coalesce(pn.DeletePages, 0) = 0
      UNION ALL
      SELECT 1, -1, 'Comment'::varchar, 'История контакта'::varchar, 1::smallint,
             coalesce(max(u.OnlyRead), 0)::smallint, coalesce(max(u.WithoutTime), 0)::smallint
        FROM tUserPage u WHERE u.id_role = p_id_role AND u.id_page = -1) q
     ORDER BY q.grp, (CASE WHEN q.tp = 1 THEN 0 ELSE 1 END), q.pid;
END
$$;
