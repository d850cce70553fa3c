SELECT tarvix_drop_routine('UPDATE_EDIT');
-- Writes a typed value into the field of a user's card element and journals
-- the change (guide fields with their guide texts). The value is a parameter
-- of at most 250 characters; the server converts it to the column's type, so
-- a text the column cannot take fails with the conversion error. An empty
-- text stores the type's empty value (0, or the empty date 1 January 1900).
-- The contact's row is locked from the reading of the old value to the
-- journal row, so that two saves of one field journal one after the other.
CREATE FUNCTION UPDATE_EDIT(p_Value varchar, p_ComponentName varchar, p_id_contacts integer, p_id_user integer)
RETURNS void
LANGUAGE plpgsql AS $$
DECLARE
  v_field text;
  v_type text;
  v_guide integer;
  v_value varchar(250) := left(p_Value, 250);
  v_old varchar(250);
  v_new text;
BEGIN
  SELECT trim(cd.Field) INTO v_field FROM contacts_design cd
   WHERE cd.id_user = p_id_user
     AND lower(trim(cd.Component) || coalesce(cd.NumberName::text, '')) = lower(trim(p_ComponentName))
   ORDER BY cd.id LIMIT 1;
  IF v_field IS NULL OR lower(v_field) = 'id_contacts' THEN
    RETURN;
  END IF;
  SELECT format_type(a.atttypid, a.atttypmod) INTO v_type
    FROM pg_attribute a
   WHERE a.attrelid = 'contacts'::regclass AND a.attname = lower(v_field) AND a.attnum > 0 AND NOT a.attisdropped;
  IF v_type IS NULL THEN
    RETURN;
  END IF;
  EXECUTE format('SELECT %I::varchar(250) FROM Contacts WHERE id_contacts = $1 FOR UPDATE', lower(v_field))
     INTO v_old USING p_id_contacts;
  v_new := v_value;
  IF trim(coalesce(v_new, '')) = '' AND v_type NOT LIKE 'character%' AND v_type <> 'text' THEN
    v_new := CASE WHEN v_type LIKE 'timestamp%' THEN '1900-01-01' ELSE '0' END;
  END IF;
  EXECUTE format('UPDATE Contacts SET %I = CAST($1 AS %s) WHERE id_contacts = $2', lower(v_field), v_type)
    USING v_new, p_id_contacts;
  IF coalesce(v_old, '') <> coalesce(v_value, '') THEN
    SELECT coalesce(max(f.Guide), 0) INTO v_guide FROM Field_Name f WHERE lower(trim(f.Field)) = lower(v_field);
    INSERT INTO Shadowing_Contacts (Field, "user", OldValue, NewValue, id_contacts, date)
    VALUES (v_field, p_id_user,
            CASE WHEN v_guide = 1 THEN left(FieldMultiValue('contacts', v_field, v_old), 250) ELSE v_old END,
            CASE WHEN v_guide = 1 THEN FieldMultiValue('contacts', v_field, v_value) ELSE v_value END,
            p_id_contacts, getdate());
  END IF;
END
$$;
