SELECT tarvix_drop_routine('INSERT_APPEARNAME');
-- Makes a contact column the field of the user's card panel: the user's list
-- Field_AppearName then holds that one field, which the start-up takes as the
-- user's title field. A name that is not a column of Contacts changes nothing.
CREATE FUNCTION INSERT_APPEARNAME(p_id_user integer, p_field_name_eng varchar) RETURNS void
LANGUAGE plpgsql AS $$
BEGIN
  IF NOT EXISTS (SELECT 1 FROM pg_attribute a
                  WHERE a.attrelid = 'contacts'::regclass AND a.attname = lower(trim(p_field_name_eng))
                    AND a.attnum > 0 AND NOT a.attisdropped) THEN
    RETURN;
  END IF;
  DELETE FROM Field_AppearName WHERE id_user = p_id_user;
  INSERT INTO Field_AppearName (id_user, field_name_eng) VALUES (p_id_user, trim(p_field_name_eng));
END
$$;
