SELECT tarvix_drop_routine('fsRightBeStart');
-- The card's start-up rights of a user. First every role without a
-- card-design row gets one that allows design (once, also for two callers at
-- once). R: 1 when a role of the user allows card design (0 for a user
-- without roles); Res: the user's rows allowing the SQL-script buttons.
-- Once every role has its row the call only reads: the insert (and the lock
-- that keeps two callers from adding the same row) is planned and run only
-- when a role lacks one, so a new session's first card does not pay for
-- planning a write it does not make.
CREATE FUNCTION fsRightBeStart(p_id_user integer)
RETURNS TABLE (R integer, Res integer)
LANGUAGE plpgsql AS $$
BEGIN
  IF EXISTS (SELECT 1 FROM tRole r
              WHERE NOT EXISTS (SELECT 1 FROM tRoleCardEdit ce WHERE ce.id_role = r.id_role)) THEN
    PERFORM pg_advisory_xact_lock(7720, hashtext('tRoleCardEdit'));
    -- Read again under the lock: a caller that held it may have added them.
    INSERT INTO tRoleCardEdit (id_role, visible)
      SELECT r.id_role, 1 FROM tRole r
       WHERE NOT EXISTS (SELECT 1 FROM tRoleCardEdit ce WHERE ce.id_role = r.id_role)
       ORDER BY r.id_role;
  END IF;
  RETURN QUERY
    SELECT (CASE WHEN EXISTS (SELECT 1 FROM tRoleCardEdit ce JOIN tUserRole ur ON ur.id_role = ce.id_role
                               WHERE ur.id_user = p_id_user AND ce.visible = 1) THEN 1 ELSE 0 END),
           (SELECT count(*)::integer FROM SQLRight s WHERE s.id_user = p_id_user AND s.BitVisible = 1);
END
$$;
