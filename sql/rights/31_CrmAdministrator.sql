-- Whether the caller may administer the CRM (users, roles, rights, menu
-- rights, event scripts): the CRM user of the connection belongs to role 1,
-- the administrators' role; or the login itself is a member of the owner role
-- (it owns every object anyway), or a superuser.
CREATE OR REPLACE FUNCTION CrmAdministrator() RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT coalesce((SELECT r.rolsuper FROM pg_roles r WHERE r.rolname = session_user), false)
      OR pg_has_role(session_user, 'tarvix_owner', 'MEMBER')
      OR EXISTS (SELECT 1 FROM tUserRole ur JOIN tUser u ON u.id_user = ur.id_user
                  WHERE ur.id_user = CurrentCrmUser() AND ur.id_role = 1 AND coalesce(u."delete", 0) = 0)
$$;
