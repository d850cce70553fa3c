SELECT tarvix_drop_routine('spUserRoleRemove');
-- Takes a user out of a role. The database owner (user 1) always stays in
-- the administrators' role 1. Only a CRM administrator does it.
CREATE FUNCTION spUserRoleRemove(p_id_user integer, p_id_role integer) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  PERFORM RequireCrmAdministrator();
  IF p_id_user = 1 AND p_id_role = 1 THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'Владелец базы всегда входит в группу администраторов.';
  END IF;
  DELETE FROM tUserRole WHERE id_user = p_id_user AND id_role = p_id_role;
END
$$;
