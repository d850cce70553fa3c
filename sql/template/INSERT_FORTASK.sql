SELECT tarvix_drop_routine('INSERT_FORTASK');
-- Makes a contact column the field the user's reminders are shown by: the
-- user's one row of tFieldsForTask. A name that is not a column of Contacts
-- changes nothing.
CREATE FUNCTION INSERT_FORTASK(p_id_user integer, p_EngFieldName varchar) RETURNS void
LANGUAGE plpgsql AS $$
BEGIN
  IF NOT EXISTS (SELECT 1 FROM pg_attribute a
                  WHERE a.attrelid = 'contacts'::regclass AND a.attname = lower(trim(p_EngFieldName))
                    AND a.attnum > 0 AND NOT a.attisdropped) THEN
    RETURN;
  END IF;
  DELETE FROM tFieldsForTask WHERE id_user = p_id_user;
  INSERT INTO tFieldsForTask (id_user, EngFieldName) VALUES (p_id_user, trim(p_EngFieldName));
END
$$;
