SELECT tarvix_drop_routine('UserName');
-- The name of a user by id; null when there is no such user.
CREATE FUNCTION UserName(p_id_user integer) RETURNS varchar
LANGUAGE sql STABLE AS $$
  SELECT u.name FROM tUser u WHERE u.id_user = p_id_user LIMIT 1
$$;
