SELECT tarvix_drop_routine('Insert_NewUser');
-- The first user of a new company database: the creator, with the stored
-- password he has in the database he came from (spPWD), so the same
-- password opens both. A user of that name already there (the template's
-- own first user, when the names meet) takes the password. Only a CRM
-- administrator (on a new database: a member of the owner role) does it.
CREATE FUNCTION Insert_NewUser(p_UserName varchar, p_Password varchar) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_name text := rtrim(p_UserName);
  v_id integer;
BEGIN
  PERFORM RequireCrmAdministrator();
  IF coalesce(v_name, '') = '' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'Имя пользователя не задано.';
  END IF;
  SELECT u.id_user INTO v_id FROM tUser u
   WHERE lower(rtrim(u.name)) = lower(v_name) AND coalesce(u."delete", 0) = 0
   ORDER BY u.id_user LIMIT 1;
  IF v_id IS NULL THEN
    INSERT INTO tUser (name, password, "delete") VALUES (v_name, coalesce(p_Password, ''), 0)
      RETURNING id_user INTO v_id;
    INSERT INTO USER_CONSTANTS (id_user, TopPanel)
      SELECT v_id, 1 WHERE NOT EXISTS (SELECT 1 FROM USER_CONSTANTS WHERE id_user = v_id);
  ELSE
    UPDATE tUser SET password = coalesce(p_Password, '') WHERE id_user = v_id;
  END IF;
END
$$;
