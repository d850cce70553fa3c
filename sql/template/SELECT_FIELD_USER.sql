SELECT tarvix_drop_routine('SELECT_FIELD_USER');
-- The contact fields a user sees (those of SELECT_FIELD_NAME), for the
-- salutation of a mailing: the Contacts column and its caption, by caption.
CREATE FUNCTION SELECT_FIELD_USER(p_id_user integer)
RETURNS TABLE (Field varchar, field_name varchar)
LANGUAGE sql STABLE AS $$
  SELECT f.Field, f.Field_Name FROM SELECT_FIELD_NAME(p_id_user) f ORDER BY f."key"
$$;
