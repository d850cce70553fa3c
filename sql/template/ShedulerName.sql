SELECT tarvix_drop_routine('ShedulerName');
-- The title of a mailing task as the results journal shows it: the task's
-- name, trimmed; null when there is no such task.
CREATE FUNCTION ShedulerName(p_id_task bigint) RETURNS varchar
LANGUAGE sql STABLE AS $$
  SELECT trim(t.TaskName) FROM SHEDULER_TASK t WHERE t.id_task = p_id_task LIMIT 1
$$;
