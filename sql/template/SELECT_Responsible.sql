SELECT tarvix_drop_routine('SELECT_Responsible');
-- The workflow records of one responsible user with the columns of that
-- user's contacts grid: rid (the record), id_contacts, id_TaskCondition,
-- date_begin, date_end, then the grid's columns under their grid names.
-- p_Flag 0: the participating contacts of the stage and those in no stage;
-- p_Flag 1: the contacts taken out of the scheme, whatever their stage.
CREATE FUNCTION SELECT_Responsible(p_id_TaskCondition integer, p_id_user integer, p_Flag smallint)
RETURNS refcursor
LANGUAGE plpgsql AS $$
DECLARE
  c refcursor;
BEGIN
  IF coalesce(p_Flag, 0) = 0 THEN
    OPEN c FOR EXECUTE
      'SELECT cr.id AS rid, coalesce(cr.id_TaskCondition, 0) AS id_TaskCondition, cr.date_begin AS date_begin, '
      || 'cr.date_end AS date_end, g.* FROM Contact_Responsible cr JOIN (' || ContactsGridSql(p_id_user)
      || ') g ON g.id_contacts = cr.id_contacts'
      || ' WHERE cr.id_user = $1 AND coalesce(cr.Flag_Delete, 0) = 0'
      || ' AND (cr.id_TaskCondition = $2 OR coalesce(cr.id_TaskCondition, 0) = 0)'
      || ' ORDER BY cr.id_contacts'
      USING p_id_user, p_id_TaskCondition;
  ELSE
    OPEN c FOR EXECUTE
      'SELECT cr.id AS rid, coalesce(cr.id_TaskCondition, 0) AS id_TaskCondition, cr.date_begin AS date_begin, '
      || 'cr.date_end AS date_end, g.* FROM Contact_Responsible cr JOIN (' || ContactsGridSql(p_id_user)
      || ') g ON g.id_contacts = cr.id_contacts'
      || ' WHERE cr.id_user = $1 AND cr.Flag_Delete = 1'
      || ' ORDER BY cr.id_contacts'
      USING p_id_user;
  END IF;
  RETURN c;
END
$$;
