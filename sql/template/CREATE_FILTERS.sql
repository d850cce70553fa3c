SELECT tarvix_drop_routine('CREATE_FILTERS');
-- A new saved filter of that name for the user, made now; its id comes back
-- as FilterName. The conditions and steps are written by the caller.
CREATE FUNCTION CREATE_FILTERS(p_name varchar, p_id_user integer, OUT FilterName integer)
LANGUAGE plpgsql AS $$
BEGIN
  -- The acting user is the connection's CRM user (ActingCrmUser).
  p_id_user := ActingCrmUser(p_id_user);
  INSERT INTO FILTERS_NAME (name, create_date, id_user)
  VALUES (p_name, localtimestamp, p_id_user)
  RETURNING id_filtersname INTO FilterName;
END
$$;
