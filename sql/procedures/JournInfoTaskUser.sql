SELECT tarvix_drop_routine('JournInfoTaskUser');
-- Records in INFO_UserTask who a reminder went to, after it was created or
-- its user changed: the reminder's user is read from the reminder itself.
-- The first row of a reminder names its first user (from 0): p_first, the
-- user it was made for or held before the change (any existing user; the
-- reminder's own user when p_first names nobody). A further row is added
-- only when the reminder's user differs from the last one recorded, so the
-- journal follows the reminder and nobody writes a hand-over that did not
-- happen. Any CRM user who logged in; the user role writes INFO_UserTask
-- through here only. Returns the number of rows written.
CREATE FUNCTION JournInfoTaskUser(p_id_usertask bigint, p_first integer) RETURNS integer
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_to integer;
  v_last integer;
  v_n integer := 0;
BEGIN
  PERFORM RequireCrmRight('signed');
  SELECT t.id_user INTO v_to FROM UserTask t WHERE t.id_usertask = p_id_usertask;
  IF NOT FOUND THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = format('Напоминание № %s не найдено.', p_id_usertask);
  END IF;
  IF v_to IS NULL THEN
    RETURN 0;
  END IF;
  SELECT i.id_user_to INTO v_last FROM INFO_UserTask i WHERE i.id_usertask = p_id_usertask ORDER BY i.id DESC LIMIT 1;
  IF NOT FOUND THEN
    v_last := CASE WHEN EXISTS (SELECT 1 FROM tUser u WHERE u.id_user = p_first) THEN p_first ELSE v_to END;
    INSERT INTO INFO_UserTask (id_usertask, id_user_from, id_user_to, dateoper) VALUES (p_id_usertask, 0, v_last, getdate());
    v_n := 1;
  END IF;
  IF v_last IS DISTINCT FROM v_to THEN
    INSERT INTO INFO_UserTask (id_usertask, id_user_from, id_user_to, dateoper)
    VALUES (p_id_usertask, coalesce(v_last, 0), v_to, getdate());
    v_n := v_n + 1;
  END IF;
  RETURN v_n;
END
$$;
