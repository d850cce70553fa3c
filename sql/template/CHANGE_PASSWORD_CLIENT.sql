SELECT tarvix_drop_routine('CHANGE_PASSWORD_CLIENT');
-- A card user's new password, kept in its stored form only. Only a CRM
-- administrator changes it.
CREATE FUNCTION CHANGE_PASSWORD_CLIENT(p_NewPassword varchar, p_id_user integer) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  PERFORM RequireCrmAdministrator();
  UPDATE tUserClient SET password = (SELECT u.p_productName FROM uspGetProductCode(p_NewPassword) u)
   WHERE id_user = p_id_user;
END
$$;
