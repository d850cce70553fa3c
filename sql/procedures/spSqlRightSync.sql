SELECT tarvix_drop_routine('spSqlRightSync');
-- Gives every user a row of the SQL-script right (off) and removes the rows
-- of users that are gone. Only a CRM administrator runs it.
CREATE FUNCTION spSqlRightSync() RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  PERFORM RequireCrmAdministrator();
  DELETE FROM SQLRight r WHERE NOT EXISTS (SELECT 1 FROM tUser u WHERE u.id_user = r.id_user);
  INSERT INTO SQLRight (id_user, BitVisible)
    SELECT u.id_user, 0 FROM tUser u
     WHERE NOT EXISTS (SELECT 1 FROM SQLRight r WHERE r.id_user = u.id_user)
     ORDER BY u.id_user;
END
$$;
