SELECT tarvix_drop_routine('CHANGE_PASSWORD_ID');
-- The password is taken whole; uspGetProductCode gives its one stored form.
CREATE FUNCTION CHANGE_PASSWORD_ID(p_NewPassword varchar, p_id_user integer) RETURNS void
LANGUAGE plpgsql AS $$
BEGIN
  UPDATE tUser SET password = (SELECT u.p_productName FROM uspGetProductCode(p_NewPassword) u)
   WHERE id_user = p_id_user;
END
$$;
