SELECT tarvix_drop_routine('SELECT_FieldNameUniqueContactsValue');
-- The text that names a contact for a user: the value of the user's naming
-- field (or, without one, the user's title field), as its guide text when the
-- field is backed by a guide; without either (or with the number chosen) the
-- first text field of the contacts that is not a guide's. V is null when no
-- such field exists or the contact's value is empty.
CREATE FUNCTION SELECT_FieldNameUniqueContactsValue(p_id_contacts integer, p_id_user integer)
RETURNS TABLE (V varchar)
LANGUAGE plpgsql STABLE AS $$
DECLARE
  v_field text;
  v_value varchar(250);
BEGIN
  SELECT trim(f.FieldNameEng) INTO v_field FROM FieldNameUniqueContacts f WHERE f.id_user = p_id_user LIMIT 1;
  IF coalesce(v_field, '') = '' THEN
    SELECT trim(a.field_name_eng) INTO v_field FROM Field_AppearName a WHERE a.id_user = p_id_user LIMIT 1;
  END IF;
  IF coalesce(v_field, '') = '' OR lower(v_field) = 'id_contacts'
     OR NOT EXISTS (SELECT 1 FROM pg_attribute a WHERE a.attrelid = 'contacts'::regclass
                     AND a.attname = lower(v_field) AND a.attnum > 0 AND NOT a.attisdropped) THEN
    SELECT a.attname INTO v_field
      FROM Field_Name fn
      JOIN pg_attribute a ON a.attrelid = 'contacts'::regclass AND a.attname = lower(btrim(fn.Field))
                         AND a.attnum > 0 AND NOT a.attisdropped
     WHERE coalesce(fn.Guide, 0) = 0 AND lower(btrim(fn.Field)) <> 'id_contacts'
       AND a.atttypid IN ('varchar'::regtype, 'text'::regtype, 'bpchar'::regtype)
     ORDER BY fn.id LIMIT 1;
    IF v_field IS NULL THEN
      RETURN QUERY SELECT NULL::varchar;
      RETURN;
    END IF;
  END IF;
  EXECUTE format('SELECT %I::varchar(250) FROM Contacts WHERE id_contacts = $1', lower(v_field))
    INTO v_value USING p_id_contacts;
  IF EXISTS (SELECT 1 FROM MultiGuide g WHERE lower(trim(g.FieldName)) = lower(v_field)) THEN
    v_value := coalesce((SELECT g.Value FROM MultiGuide g WHERE g.id::text = trim(v_value) LIMIT 1), v_value);
  END IF;
  RETURN QUERY SELECT nullif(btrim(v_value), '')::varchar;
END
$$;
