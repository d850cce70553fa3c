SELECT tarvix_drop_routine('INSERT_FILTERSNAME');
-- A new saved filter of that name for the user, made now; its id comes back
-- in p_id_filters.
CREATE FUNCTION INSERT_FILTERSNAME(p_name varchar, p_id_user integer, INOUT p_id_filters integer DEFAULT NULL)
LANGUAGE plpgsql AS $$
BEGIN
  p_id_filters := CREATE_FILTERS(p_name, p_id_user);
END
$$;
