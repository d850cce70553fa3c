SELECT tarvix_drop_routine('CHANGE_PASSWORD');
CREATE FUNCTION CHANGE_PASSWORD(p_NewPassword varchar, p_UserName varchar) RETURNS void
LANGUAGE plpgsql AS $$
BEGIN
  UPDATE tUser SET password = (SELECT u.p_productName FROM uspGetProductCode(left(p_NewPassword, 30)) u)
   WHERE id_user = (SELECT id_user FROM tUser WHERE lower(rtrim(name)) = lower(rtrim(left(p_UserName, 30)))
                     ORDER BY id_user LIMIT 1);
END
$$;
