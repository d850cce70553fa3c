SELECT tarvix_drop_routine('CHANGE_PASSWORD');
-- The password of the first user of that name. The password is taken whole
-- (uspGetProductCode gives its one stored form); a name longer than tUser.name
-- can hold is refused (SQLSTATE 22001), never cut to fit another user's name.
-- Only a CRM administrator changes another user's password.
CREATE FUNCTION CHANGE_PASSWORD(p_NewPassword varchar, p_UserName varchar) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  width integer := (SELECT nullif(a.atttypmod, -1) - 4 FROM pg_attribute a
                     WHERE a.attrelid = 'tuser'::regclass AND a.attname = 'name');
BEGIN
  PERFORM RequireCrmAdministrator();
  PERFORM RequireNoControlCharacters(p_NewPassword, 'Пароль');
  IF width IS NOT NULL AND length(rtrim(p_UserName)) > width THEN
    RAISE EXCEPTION USING ERRCODE = '22001',
      MESSAGE = format('Имя пользователя длиннее %s символов.', width);
  END IF;
  UPDATE tUser SET password = (SELECT u.p_productName FROM uspGetProductCode(p_NewPassword) u)
   WHERE id_user = (SELECT id_user FROM tUser WHERE lower(rtrim(name)) = lower(rtrim(p_UserName))
                     ORDER BY id_user LIMIT 1);
END
$$;
