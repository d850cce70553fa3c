SELECT tarvix_drop_routine('CHANGE_PASSWORD_ID');
-- The password is taken whole; uspGetProductCode gives its one stored form.
-- A user changes his own password (the user this connection logged in as);
-- a CRM administrator anyone's.
CREATE FUNCTION CHANGE_PASSWORD_ID(p_NewPassword varchar, p_id_user integer) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  IF p_id_user IS DISTINCT FROM CurrentCrmUser() THEN
    PERFORM RequireCrmAdministrator();
  END IF;
  PERFORM RequireNoControlCharacters(p_NewPassword, 'Пароль');
  UPDATE tUser SET password = (SELECT u.p_productName FROM uspGetProductCode(p_NewPassword) u)
   WHERE id_user = p_id_user;
END
$$;
