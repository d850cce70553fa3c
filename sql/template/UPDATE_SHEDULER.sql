SELECT tarvix_drop_routine('UPDATE_SHEDULER');
-- Writes the schedule of mailing p_id_sh and the e-mail field and attachment
-- of its message p_Id_task.
CREATE FUNCTION UPDATE_SHEDULER(p_id_shguide integer, p_id_user integer, p_intVAL integer, p_DateBegin timestamp,
  p_Monday smallint, p_Tuesday smallint, p_Wednesday smallint, p_Thursday smallint, p_Friday smallint, p_Saturday smallint, p_Sunday smallint,
  p_Month1 smallint, p_Month2 smallint, p_Month3 smallint, p_Month4 smallint, p_Month5 smallint, p_Month6 smallint, p_Month7 smallint, p_Month8 smallint, p_Month9 smallint, p_Month10 smallint, p_Month11 smallint, p_Month12 smallint, p_FlagDelete smallint, p_Id_task integer, p_id_sh integer, p_FieldMail varchar, p_FilesName varchar,
  p_Run_Now smallint) RETURNS void
LANGUAGE plpgsql AS $$
BEGIN
  -- The acting user is the connection's CRM user (ActingCrmUser).
  p_id_user := ActingCrmUser(p_id_user);
  UPDATE sheduler
     SET id_shguide = p_id_shguide, id_user = p_id_user, intVal = p_intVAL, DateBegin = p_DateBegin,
         Monday = p_Monday, Tuesday = p_Tuesday, Wednesday = p_Wednesday, Thursday = p_Thursday,
         Friday = p_Friday, Saturday = p_Saturday, Sunday = p_Sunday,
         month1 = p_Month1, month2 = p_Month2, month3 = p_Month3, month4 = p_Month4, month5 = p_Month5, month6 = p_Month6, month7 = p_Month7, month8 = p_Month8, month9 = p_Month9, month10 = p_Month10, month11 = p_Month11, month12 = p_Month12, 
         FlagDelete = p_FlagDelete, id_task = p_Id_task, Run_Now = p_Run_Now, SavedAt = localtimestamp,
         LastRun = CASE WHEN DateBegin IS DISTINCT FROM p_DateBegin THEN NULL ELSE LastRun END
   WHERE id = p_id_sh;
  UPDATE SHEDULER_TASK SET FieldMail = p_FieldMail, FilesName = p_FilesName WHERE id_task = p_Id_task;
END
$$;
