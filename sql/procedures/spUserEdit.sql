SELECT tarvix_drop_routine('spUserEdit');
-- The details of a user (p_id_user > 0) or of a card user (p_id_user < 0,
-- the card user's id negated; only his name and description are kept).
-- p_Res -1: another user row has the name, nothing changes. Renaming a user
-- renames his value in every guide of users (MultiGuide rows of the contact
-- fields whose guide is tUser) in the same transaction. Only a CRM
-- administrator edits users.
CREATE FUNCTION spUserEdit(p_id_user integer, p_Name varchar, p_edWrite varchar, p_FIO varchar,
    p_Email varchar, p_Place varchar, p_Office varchar, p_Room varchar, p_Phone1 varchar, p_Phone2 varchar,
    p_BitCloseTunnel smallint, INOUT p_Res integer DEFAULT 0)
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_name text := rtrim(p_Name);
  v_old text;
BEGIN
  PERFORM RequireCrmAdministrator();
  PERFORM RequireNoControlCharacters(p_Name, 'Имя пользователя');
  IF coalesce(v_name, '') = '' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'Имя пользователя не задано.';
  END IF;
  IF EXISTS (SELECT 1 FROM tUser u WHERE lower(rtrim(u.name)) = lower(v_name) AND u.id_user <> p_id_user) THEN
    p_Res := -1;
    RETURN;
  END IF;
  p_Res := 0;
  IF p_id_user > 0 THEN
    SELECT u.name INTO v_old FROM tUser u WHERE u.id_user = p_id_user FOR UPDATE;
    UPDATE tUser SET edWrite = p_edWrite, name = v_name, FIO = p_FIO, Email = p_Email, Place = p_Place,
                     Office = p_Office, Room = p_Room, Phone1 = p_Phone1, Phone2 = p_Phone2,
                     BitCloseTunnel = p_BitCloseTunnel
     WHERE id_user = p_id_user;
    IF v_old IS DISTINCT FROM v_name THEN
      UPDATE MultiGuide m SET Value = v_name
       WHERE m.Value = v_old
         AND m.FieldName IN (SELECT f.Field FROM Field_Name f WHERE lower(rtrim(f.AdvancedNameGuide)) = 'tuser');
    END IF;
  ELSE
    UPDATE tUserClient SET edWrite = p_edWrite, name = v_name WHERE id_user = -p_id_user;
  END IF;
END
$$;
