SELECT tarvix_drop_routine('SHEDULER_CRM');
-- The mailing tasks to send: with p_id_task 0 the user's schedules that are
-- due now (SHEDULER_DUE), else that task. A returned schedule gets LastRun in
-- the same statement, so that a second look, or a second client, never gets
-- the same occurrence again (a concurrent caller waits for the row and then
-- sees the new LastRun).
CREATE FUNCTION SHEDULER_CRM(p_id_user integer, p_id_task bigint) RETURNS refcursor
LANGUAGE plpgsql AS $$
DECLARE
  c refcursor;
  v_now timestamp := localtimestamp;
  v_tasks integer[];
BEGIN
  WITH due AS (
    UPDATE sheduler s SET LastRun = v_now
     WHERE (CASE WHEN p_id_task = 0 THEN s.id_user = p_id_user ELSE s.id_task = p_id_task END)
       AND SHEDULER_DUE(s, p_id_task <> 0, v_now)
    RETURNING s.id_task)
  SELECT array_agg(DISTINCT id_task) INTO v_tasks FROM due;
  IF p_id_task <> 0 THEN
    OPEN c FOR SELECT t.id_task, t.FilesName, t.FieldMail FROM SHEDULER_TASK t WHERE t.id_task = p_id_task;
  ELSE
    OPEN c FOR SELECT t.id_task, t.FilesName, t.FieldMail FROM SHEDULER_TASK t
                WHERE t.id_task = ANY (coalesce(v_tasks, '{}')) ORDER BY t.id_task;
  END IF;
  RETURN c;
END
$$;
