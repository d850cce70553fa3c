SELECT tarvix_drop_routine('INSERT_SHEDULER');
-- A new mailing schedule row; its mailing id comes back in p_ID.
CREATE FUNCTION INSERT_SHEDULER(p_id_shguide integer, p_id_user integer, p_intVAL integer, p_DateBegin timestamp,
  p_Monday smallint, p_Tuesday smallint, p_Wednesday smallint, p_Thursday smallint, p_Friday smallint, p_Saturday smallint, p_Sunday smallint,
  p_Month1 smallint, p_Month2 smallint, p_Month3 smallint, p_Month4 smallint, p_Month5 smallint, p_Month6 smallint, p_Month7 smallint, p_Month8 smallint, p_Month9 smallint, p_Month10 smallint, p_Month11 smallint, p_Month12 smallint, p_FlagDelete smallint, p_Id_task integer, p_Run_Now smallint, INOUT p_ID integer DEFAULT NULL)
LANGUAGE plpgsql AS $$
BEGIN
  -- The acting user is the connection's CRM user (ActingCrmUser).
  p_id_user := ActingCrmUser(p_id_user);
  INSERT INTO sheduler (id_shguide, id_user, intVal, DateBegin, Monday, Tuesday, Wednesday, Thursday, Friday, Saturday, Sunday, month1, month2, month3, month4, month5, month6, month7, month8, month9, month10, month11, month12, FlagDelete, id_task, Run_Now, SavedAt)
  VALUES (p_id_shguide, p_id_user, p_intVAL, p_DateBegin, p_Monday, p_Tuesday, p_Wednesday, p_Thursday, p_Friday, p_Saturday, p_Sunday, p_Month1, p_Month2, p_Month3, p_Month4, p_Month5, p_Month6, p_Month7, p_Month8, p_Month9, p_Month10, p_Month11, p_Month12, p_FlagDelete, p_Id_task, p_Run_Now, localtimestamp)
  RETURNING id INTO p_ID;
END
$$;
