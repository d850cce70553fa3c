SELECT tarvix_drop_routine('CHANGE_PASSWORD_ID');
CREATE FUNCTION CHANGE_PASSWORD_ID(p_NewPassword varchar, p_id_user integer) RETURNS void
LANGUAGE plpgsql AS $$
BEGIN
  UPDATE tUser SET password = (SELECT u.p_productName FROM uspGetProductCode(left(p_NewPassword, 30)) u)
   WHERE id_user = p_id_user;
END
$$;
