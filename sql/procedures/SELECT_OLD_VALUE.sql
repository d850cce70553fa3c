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
  SELECT lower(trim(cd.Field)) INTO v_field FROM contacts_design cd
   WHERE cd.id_user = p_id_user
     AND lower(trim(cd.Component) || coalesce(cd.NumberName::text, '')) = lower(trim(p_ComponentName))
   ORDER BY cd.id LIMIT 1;
  IF v_field IS NULL OR NOT EXISTS (SELECT 1 FROM pg_attribute a
                                     WHERE a.attrelid = 'contacts'::regclass AND a.attname = v_field
                                       AND a.attnum > 0 AND NOT a.attisdropped) THEN
    OPEN c FOR SELECT NULL::varchar AS FIELD_VALUE WHERE false;
  ELSE
    OPEN c FOR EXECUTE format('SELECT %I AS FIELD_VALUE FROM Contacts WHERE id_contacts = $1', v_field)
      USING p_id_contacts;
  END IF;
  RETURN c;
END
$$;
