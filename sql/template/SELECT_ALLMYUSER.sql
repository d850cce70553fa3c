SELECT tarvix_drop_routine('SELECT_ALLMYUSER');
-- The names of the users that are not deleted, by name.
CREATE FUNCTION SELECT_ALLMYUSER()
RETURNS TABLE (name varchar)
LANGUAGE plpgsql STABLE AS $$
BEGIN
  RETURN QUERY SELECT u.name FROM tUser u WHERE coalesce(u."delete", 0) = 0 ORDER BY u.name;
END
$$;
