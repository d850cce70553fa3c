SELECT tarvix_drop_routine('spPWD');
-- The stored form of a user's password, for a new company database that
-- takes the user over (Insert_NewUser) and for the database switch, which
-- compares it with the other database's. Given only for the user this
-- connection logged in as (spCheckUser), or to a member of the owner role,
-- which reads tUser anyway; anybody else gets NULL.
CREATE FUNCTION spPWD(p_UserName varchar, INOUT p_Password varchar DEFAULT NULL)
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_id integer;
  v_stored text;
BEGIN
  p_Password := NULL;
  SELECT u.id_user, coalesce(u.password, '') INTO v_id, v_stored
    FROM tUser u
   WHERE lower(rtrim(u.name)) = lower(rtrim(p_UserName)) AND coalesce(u."delete", 0) = 0
   ORDER BY u.id_user
   LIMIT 1;
  IF v_id IS NULL THEN
    RETURN;
  END IF;
  IF v_id IS NOT DISTINCT FROM CurrentCrmUser()
     OR coalesce((SELECT r.rolsuper FROM pg_roles r WHERE r.rolname = session_user), false)
     OR pg_has_role(session_user, 'tarvix_owner', 'MEMBER') THEN
    p_Password := v_stored;
  END IF;
END
$$;
