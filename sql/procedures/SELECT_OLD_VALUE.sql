SELECT tarvix_drop_routine('SELECT_OLD_VALUE');
-- The stored value of the field of a user's card element for a contact; no
-- row when the element is not the user's.
CREATE FUNCTION SELECT_OLD_VALUE(p_id_contacts integer, p_ComponentName varchar, p_id_user integer)
RETURNS TABLE (FIELD_VALUE varchar)
LANGUAGE plpgsql STABLE AS $$
DECLARE
  v_field text;
BEGIN
  SELECT lower(trim(cd.Field)) INTO v_field FROM contacts_design cd
   WHERE cd.id_user = p_id_user
     AND lower(trim(cd.Component) || coalesce(cd.NumberName::text, '')) = lower(trim(p_ComponentName))
   ORDER BY cd.id LIMIT 1;
  IF v_field IS NULL THEN
    RETURN;
  END IF;
  RETURN QUERY EXECUTE format('SELECT %I::varchar FROM Contacts WHERE id_contacts = $1', v_field) USING p_id_contacts;
END
$$;
