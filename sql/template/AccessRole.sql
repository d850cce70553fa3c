SELECT tarvix_drop_routine('AccessRole');
-- The access role of the named user in a new company database: the
-- administrators' role (1), since its creator administers it. p_id_user is
-- the creator's id in the database he came from and is not used here (ids
-- of two databases do not match). Only a CRM administrator does it.
CREATE FUNCTION AccessRole(p_UserName varchar, p_id_user integer) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_id integer;
BEGIN
  PERFORM RequireCrmAdministrator();
  SELECT u.id_user INTO v_id FROM tUser u
   WHERE lower(rtrim(u.name)) = lower(rtrim(p_UserName)) AND coalesce(u."delete", 0) = 0
   ORDER BY u.id_user LIMIT 1;
  IF v_id IS NULL THEN
    RAISE EXCEPTION USING ERRCODE = 'P0002', MESSAGE = format('Пользователь "%s" не найден.', p_UserName);
  END IF;
  INSERT INTO tRole (id_role, name, comment)
    SELECT 1, 'Администраторы', '' WHERE NOT EXISTS (SELECT 1 FROM tRole WHERE id_role = 1);
  INSERT INTO tUserRole (id_user, id_role)
    SELECT v_id, 1 WHERE NOT EXISTS (SELECT 1 FROM tUserRole WHERE id_user = v_id AND id_role = 1);
END
$$;
