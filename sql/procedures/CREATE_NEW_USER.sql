SELECT tarvix_drop_routine('CREATE_NEW_USER');
-- A new user. The password is taken whole (uspGetProductCode gives its one
-- stored form); a name longer than tUser.name can hold is refused with
-- SQLSTATE 22001 and a message naming the limit, never cut. Only a CRM
-- administrator creates users; a name or password with a control character
-- is refused (22023). A new user starts with a copy of the card of the first
-- user who has one (the starter card or the template applied to the first
-- administrator), so the card and the grid columns it sets are there on the
-- first day.
CREATE FUNCTION CREATE_NEW_USER(p_UserName varchar, p_Password varchar, p_edWrite varchar,
    p_FIO varchar, p_Email varchar, p_Place varchar, p_Office varchar, p_Room varchar,
    p_Phone1 varchar, p_Phone2 varchar, INOUT p_RES integer DEFAULT 0)
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  uname text := rtrim(p_UserName);
  width integer := (SELECT nullif(a.atttypmod, -1) - 4 FROM pg_attribute a
                     WHERE a.attrelid = 'tuser'::regclass AND a.attname = 'name');
  cipher text;
  v_source integer;
  v_element integer;
BEGIN
  PERFORM RequireCrmAdministrator();
  PERFORM RequireNoControlCharacters(p_UserName, 'Имя пользователя');
  PERFORM RequireNoControlCharacters(p_Password, 'Пароль');
  IF width IS NOT NULL AND length(uname) > width THEN
    RAISE EXCEPTION USING ERRCODE = '22001',
      MESSAGE = format('Имя пользователя длиннее %s символов.', width);
  END IF;
  p_RES := 0;
  IF NOT EXISTS (SELECT 1 FROM tUser WHERE lower(rtrim(name)) = lower(uname) AND "delete" = 0) THEN
    cipher := (SELECT u.p_productName FROM uspGetProductCode(p_Password) u);
    DELETE FROM tUser WHERE lower(rtrim(name)) = lower(uname) AND "delete" = 1;
    IF NOT EXISTS (SELECT 1 FROM tUser WHERE lower(rtrim(name)) = lower(uname)) THEN
      INSERT INTO tUser (name, password, edWrite, "delete") VALUES (uname, cipher, p_edWrite, 0)
        RETURNING id_user INTO p_RES;
      INSERT INTO USER_CONSTANTS (id_user, TopPanel)
        SELECT p_RES, 1 WHERE NOT EXISTS (SELECT 1 FROM USER_CONSTANTS WHERE id_user = p_RES);
      SELECT min(cd.id_user) INTO v_source FROM contacts_design cd JOIN tUser u ON u.id_user = cd.id_user
       WHERE coalesce(u."delete", 0) = 0 AND cd.id_user <> p_RES AND coalesce(cd.ItIsNewElement, 0) = 0;
      FOR v_element IN SELECT cd.id FROM contacts_design cd
                        WHERE cd.id_user = v_source AND coalesce(cd.ItIsNewElement, 0) = 0 ORDER BY cd.id LOOP
        PERFORM BLANC_MOVE_ELEMENT(v_element, p_RES);
      END LOOP;
      -- Linked grids hang under the new user's first top-level linked grid.
      UPDATE contacts_design d SET LinkGridParent = coalesce(
               (SELECT t.id FROM contacts_design t WHERE t.id_user = p_RES AND t.Name LIKE 'LinkGrid%'
                   AND t.LinkGridParent = 0 ORDER BY t.id LIMIT 1), d.LinkGridParent)
       WHERE d.id_user = p_RES AND d.Name LIKE 'LinkGrid%' AND d.LinkGridParent > 0;
      UPDATE contacts_design SET ItIsNewElement = 0 WHERE id_user = p_RES;
    END IF;
  ELSE
    p_RES := -1;
  END IF;
  UPDATE tUser SET FIO = p_FIO, Email = p_Email, Place = p_Place, Office = p_Office,
         Room = p_Room, Phone1 = p_Phone1, Phone2 = p_Phone2
   WHERE id_user = p_RES;
END
$$;
