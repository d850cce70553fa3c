SELECT tarvix_drop_routine('spUserRoleAdd');
-- Puts a user into a role (once). Only a CRM administrator does it.
CREATE FUNCTION spUserRoleAdd(p_id_user integer, p_id_role integer) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  PERFORM RequireCrmAdministrator();
  INSERT INTO tUserRole (id_user, id_role)
    SELECT p_id_user, p_id_role
     WHERE EXISTS (SELECT 1 FROM tUser u WHERE u.id_user = p_id_user)
       AND EXISTS (SELECT 1 FROM tRole r WHERE r.id_role = p_id_role)
       AND NOT EXISTS (SELECT 1 FROM tUserRole ur WHERE ur.id_user = p_id_user AND ur.id_role = p_id_role);
END
$$;
