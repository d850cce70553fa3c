SELECT tarvix_drop_routine('DELETE_USER');
CREATE FUNCTION DELETE_USER(p_UserName varchar) RETURNS void
LANGUAGE plpgsql AS $$
DECLARE uid integer;
BEGIN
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
