SELECT tarvix_drop_routine('spRoleDelete');
-- Deletes a role and its memberships together; its rights rows stay. The
-- administrators' role 1 is never deleted. Only a CRM administrator does it.
CREATE FUNCTION spRoleDelete(p_id_role integer) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  PERFORM RequireCrmAdministrator();
  IF p_id_role = 1 THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'Группу Администраторов системы удалять нельзя.';
  END IF;
  DELETE FROM tRole WHERE id_role = p_id_role;
  DELETE FROM tUserRole WHERE id_role = p_id_role;
END
$$;
