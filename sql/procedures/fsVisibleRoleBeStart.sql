SELECT tarvix_drop_routine('fsVisibleRoleBeStart');
-- Start-up facts of the contacts grid: the lowest panel switch over the
-- user's roles and the user's memberships in the administrators' role.
CREATE FUNCTION fsVisibleRoleBeStart(p_id_user integer)
RETURNS TABLE (Visible integer, Role integer)
LANGUAGE plpgsql STABLE AS $$
BEGIN
  RETURN QUERY
    SELECT (SELECT min(p.visible)::integer FROM tRoleTablePanel p
             WHERE p.id_role IN (SELECT ur.id_role FROM tUserRole ur WHERE ur.id_user = p_id_user)),
           (SELECT count(*)::integer FROM tUserRole ur WHERE ur.id_user = p_id_user AND ur.id_role = 1);
END
$$;
