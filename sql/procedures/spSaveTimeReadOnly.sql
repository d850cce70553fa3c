SELECT tarvix_drop_routine('spSaveTimeReadOnly');
-- A user's edit-time limit (minutes; 0 or less: none, stored -1) and his
-- pages without it, in one call and one transaction.
CREATE FUNCTION spSaveTimeReadOnly(p_id_user integer, p_minutes integer, p_ids bigint[], p_nocheck smallint[])
RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE v integer := CASE WHEN coalesce(p_minutes, 0) <= 0 THEN -1 ELSE p_minutes END;
BEGIN
  PERFORM RequireCrmAdministrator();
  INSERT INTO tUserTimeReadOnly (id_user, TimeReadOnly) VALUES (p_id_user, v)
    ON CONFLICT (id_user) DO UPDATE SET TimeReadOnly = EXCLUDED.TimeReadOnly;
  UPDATE tNoCheckTime t SET NoCheckTime = coalesce(x.nc, 0) FROM unnest(p_ids, p_nocheck) AS x(id, nc)
   WHERE t.id = x.id AND t.id_user = p_id_user;
END
$$;
