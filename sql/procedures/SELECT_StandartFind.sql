SELECT tarvix_drop_routine('SELECT_StandartFind');
-- The search over all fields of SELECT_FULLFIND, its result listing the
-- picture columns as well.
CREATE FUNCTION SELECT_StandartFind(p_id_user integer, p_value varchar)
RETURNS refcursor
LANGUAGE plpgsql AS $$
BEGIN
  RETURN SELECT_FULLFIND(p_id_user, p_value, true);
END
$$;
