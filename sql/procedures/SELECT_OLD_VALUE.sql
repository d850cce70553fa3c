SELECT tarvix_drop_routine('SELECT_OLD_VALUE');
-- The stored value of the field of a user's card element for a contact, in
-- the column's own type (FIELD_VALUE); no row when the element is not the
-- user's or its field is no column of Contacts.
CREATE FUNCTION SELECT_OLD_VALUE(p_id_contacts integer, p_ComponentName varchar, p_id_user integer)
RETURNS refcursor
LANGUAGE plpgsql AS $$
DECLARE
  c refcursor;
  v_field text;
BEGIN
  v_field := lower(CardElementField(p_id_user, p_ComponentName));
  IF v_field IS NULL THEN
    OPEN c FOR SELECT NULL::varchar AS FIELD_VALUE WHERE false;
  ELSE
    OPEN c FOR EXECUTE format('SELECT %I AS FIELD_VALUE FROM Contacts WHERE id_contacts = $1', v_field)
      USING p_id_contacts;
  END IF;
  RETURN c;
END
$$;
