SELECT tarvix_drop_routine('INSERT_SHEDULERTASK');
-- A new mailing message with its attachment and e-mail field; its task id
-- comes back in p_id_task. The other columns are written by the caller.
CREATE FUNCTION INSERT_SHEDULERTASK(p_FilesName varchar, p_FieldMail varchar, INOUT p_id_task integer DEFAULT NULL)
LANGUAGE plpgsql AS $$
BEGIN
  INSERT INTO SHEDULER_TASK (FilesName, FieldMail) VALUES (p_FilesName, p_FieldMail)
  RETURNING id_task INTO p_id_task;
END
$$;
