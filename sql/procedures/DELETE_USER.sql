SELECT tarvix_drop_routine('DELETE_USER');
-- Only a CRM administrator deletes users; the first administrator never goes.
CREATE FUNCTION DELETE_USER(p_UserName varchar) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE uid integer;
BEGIN
  PERFORM RequireCrmAdministrator();
  SELECT id_user INTO uid FROM tUser WHERE lower(rtrim(name)) = lower(rtrim(p_UserName))
   ORDER BY id_user LIMIT 1;
  IF uid IS NULL OR uid = 1 THEN
    RETURN;
  END IF;
  DELETE FROM contacts_design WHERE id_user = uid;
  DELETE FROM component_position WHERE id_user = uid;
  DELETE FROM tUserRole WHERE id_user = uid;
  DELETE FROM USER_CONSTANTS WHERE id_user = uid;
  DELETE FROM POSITION_FORMS WHERE id_user = uid;
  DELETE FROM POSITION_TABLE WHERE id_user = uid;
  DELETE FROM POST_CHECK WHERE id_user = uid;
  DELETE FROM POST_DATABASE WHERE id_user = uid;
  DELETE FROM POST_USER WHERE id_user = uid;
  DELETE FROM SHEDULER WHERE id_user = uid;
  DELETE FROM SHEDULER_USER WHERE id_user = uid;
  UPDATE tUser SET "delete" = 1 WHERE id_user = uid;
END
$$;
