SELECT tarvix_drop_routine('SELECT_FieldNameUniqueContactsValue');
-- The text that names a contact for a user: the value of the user's title
-- column (ContactTitleField), as its guide text when the field is backed by a
-- guide. V is null when no such field exists or the contact's value is empty.
CREATE FUNCTION SELECT_FieldNameUniqueContactsValue(p_id_contacts integer, p_id_user integer)
RETURNS TABLE (V varchar)
LANGUAGE plpgsql STABLE AS $$
DECLARE
  v_field text := ContactTitleField(p_id_user);
  v_value varchar(250);
BEGIN
  IF v_field IS NULL THEN
    RETURN QUERY SELECT NULL::varchar;
    RETURN;
  END IF;
  EXECUTE format('SELECT %I::varchar(250) FROM Contacts WHERE id_contacts = $1', lower(v_field))
    INTO v_value USING p_id_contacts;
  IF EXISTS (SELECT 1 FROM MultiGuide g WHERE lower(trim(g.FieldName)) = lower(v_field)) THEN
    v_value := coalesce((SELECT g.Value FROM MultiGuide g WHERE g.id::text = trim(v_value) LIMIT 1), v_value);
  END IF;
  RETURN QUERY SELECT nullif(btrim(v_value), '')::varchar;
END
$$;
