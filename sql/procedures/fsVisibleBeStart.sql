SELECT tarvix_drop_routine('fsVisibleBeStart');
-- P: the user's roles that may only read the contact history (page -1);
-- R: the user's memberships in the administrators' role.
CREATE FUNCTION fsVisibleBeStart(p_id_user integer)
RETURNS TABLE (P integer, R integer)
LANGUAGE sql STABLE AS $$
  SELECT (SELECT count(*) FROM tUserPage up
           WHERE up.id_page = -1 AND up.OnlyRead = 1
             AND up.id_role IN (SELECT id_role FROM tUserRole WHERE id_user = p_id_user))::integer,
         (SELECT count(*) FROM tUserRole WHERE id_user = p_id_user AND id_role = 1)::integer
$$;
