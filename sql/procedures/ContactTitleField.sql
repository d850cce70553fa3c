SELECT tarvix_drop_routine('ContactTitleField');
-- The Contacts column that names contacts for a user, wherever a window names
-- a contact: the user's naming field (FieldNameUniqueContacts), else his
-- title field (Field_AppearName); without either, with the number chosen or
-- with a name that is no column, the first text field of the contact fields
-- that is no guide's. NULL when there is none (contacts are then named by
-- their number).
CREATE FUNCTION ContactTitleField(p_id_user integer) RETURNS text
LANGUAGE plpgsql STABLE AS $$
DECLARE
  v_field text;
BEGIN
  SELECT lower(trim(f.FieldNameEng)) INTO v_field FROM FieldNameUniqueContacts f WHERE f.id_user = p_id_user LIMIT 1;
  IF coalesce(v_field, '') = '' THEN
    SELECT lower(trim(a.field_name_eng)) INTO v_field FROM Field_AppearName a WHERE a.id_user = p_id_user LIMIT 1;
  END IF;
  IF coalesce(v_field, '') = '' OR v_field = 'id_contacts'
     OR NOT EXISTS (SELECT 1 FROM pg_attribute a WHERE a.attrelid = 'contacts'::regclass
                     AND a.attname = v_field AND a.attnum > 0 AND NOT a.attisdropped) THEN
    SELECT a.attname INTO v_field
      FROM Field_Name fn
      JOIN pg_attribute a ON a.attrelid = 'contacts'::regclass AND a.attname = lower(btrim(fn.Field))
                         AND a.attnum > 0 AND NOT a.attisdropped
     WHERE coalesce(fn.Guide, 0) = 0 AND lower(btrim(fn.Field)) <> 'id_contacts'
       AND a.atttypid IN ('varchar'::regtype, 'text'::regtype, 'bpchar'::regtype)
     ORDER BY fn.id LIMIT 1;
  END IF;
  RETURN v_field;
END
$$;
