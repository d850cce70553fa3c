SELECT tarvix_drop_routine('SHEDULER_CRM');
-- The mailing tasks to send: with p_id_task 0 the user's schedules that are
-- due now, else that task. A once schedule is due while it never ran and its
-- moment has come; a repeating one when its latest occurrence is later than
-- both its last run and its last save, so that saving never fires an
-- occurrence already past and occurrences missed while no client ran count
-- once. A returned schedule gets LastRun in the same statement, so that a
-- second look, or a second client, never gets the same occurrence again (a
-- concurrent caller waits for the row and then sees the new LastRun).
CREATE FUNCTION SHEDULER_CRM(p_id_user integer, p_id_task bigint) RETURNS refcursor
LANGUAGE plpgsql AS $$
DECLARE
  c refcursor;
  v_now timestamp := localtimestamp;
  v_tasks integer[];
BEGIN
  WITH due AS (
    UPDATE sheduler s SET LastRun = v_now
     WHERE coalesce(s.FlagDelete, 0) = 0
       AND (CASE WHEN p_id_task = 0 THEN s.id_user = p_id_user ELSE s.id_task = p_id_task END)
       AND ((s.id_shguide = 4 AND (p_id_task <> 0 OR (s.LastRun IS NULL AND s.DateBegin <= v_now)))
            OR (s.id_shguide <> 4 AND SHEDULER_OCCURRENCE(s.id_shguide, s.intVal, s.DateBegin,
                   ARRAY[s.Monday, s.Tuesday, s.Wednesday, s.Thursday, s.Friday, s.Saturday, s.Sunday],
                   ARRAY[s.month1, s.month2, s.month3, s.month4, s.month5, s.month6, s.month7, s.month8,
                         s.month9, s.month10, s.month11, s.month12], v_now)
                 > greatest(coalesce(s.LastRun, '-infinity'), coalesce(s.SavedAt, '-infinity'))))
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
