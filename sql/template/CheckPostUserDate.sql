SELECT tarvix_drop_routine('CheckPostUserDate');
-- True when the user's latest mail check falls on the day of p_curdate.
CREATE FUNCTION CheckPostUserDate(p_id_user integer, p_curdate timestamp) RETURNS boolean
LANGUAGE sql STABLE AS $$
  SELECT coalesce((SELECT max(c.DateCheck)::date FROM POST_CHECK c WHERE c.id_user = p_id_user) = p_curdate::date, false)
$$;
