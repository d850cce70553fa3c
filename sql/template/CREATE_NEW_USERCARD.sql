SELECT tarvix_drop_routine('CREATE_NEW_USERCARD');
-- A card user: an account listed with the users that never logs in to the
-- client and has the rights of p_id_user_sour. The password is kept in its
-- stored form only (uspGetProductCode), never in the clear. p_RES is the new
-- id, or -1 when a card user or a user that is not deleted has the name.
-- Only a CRM administrator creates card users.
CREATE FUNCTION CREATE_NEW_USERCARD(p_UserName varchar, p_Password varchar, p_id_user_sour integer,
    p_edWrite varchar, INOUT p_RES integer DEFAULT 0)
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  uname text := rtrim(p_UserName);
BEGIN
  PERFORM RequireCrmAdministrator();
  IF coalesce(uname, '') = '' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'Имя пользователя не задано.';
  END IF;
  IF EXISTS (SELECT 1 FROM tUserClient c WHERE lower(rtrim(c.name)) = lower(uname) AND c."delete" = 0)
     OR EXISTS (SELECT 1 FROM tUser u WHERE lower(rtrim(u.name)) = lower(uname) AND coalesce(u."delete", 0) = 0) THEN
    p_RES := -1;
    RETURN;
  END IF;
  INSERT INTO tUserClient (name, password, "delete", edWrite, postWrite, changeUser, id_user_sour)
  VALUES (uname, (SELECT u.p_productName FROM uspGetProductCode(p_Password) u), 0, p_edWrite, 0, 0, p_id_user_sour)
  RETURNING id_user INTO p_RES;
END
$$;
