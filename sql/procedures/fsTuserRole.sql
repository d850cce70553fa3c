SELECT tarvix_drop_routine('fsTuserRole');
-- ADM: the user's memberships in the administrators' role (0: not an administrator).
CREATE FUNCTION fsTuserRole(p_id_user integer)
RETURNS TABLE (ADM integer)
LANGUAGE plpgsql STABLE AS $$
BEGIN
  RETURN QUERY
    SELECT count(*)::integer FROM tUserRole ur WHERE ur.id_user = p_id_user AND ur.id_role = 1;
END
$$;
