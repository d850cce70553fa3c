SELECT tarvix_drop_routine('FieldRusName');
-- The caption of the contact field that a user's card element shows; the
-- element is named by Name followed by NumberName (Edit3). '' when the
-- element or its field is unknown.
CREATE FUNCTION FieldRusName(p_id_user integer, p_element varchar) RETURNS varchar
LANGUAGE plpgsql STABLE AS $$
DECLARE
  v_field varchar;
BEGIN
  SELECT cd.Field INTO v_field FROM contacts_design cd
   WHERE lower(btrim(cd.Name) || coalesce(cd.NumberName::text, '')) = lower(btrim(p_element))
   ORDER BY coalesce(cd.id_user = p_id_user, false) DESC, cd.id LIMIT 1;
  RETURN coalesce((SELECT f.Field_Name FROM Field_Name f WHERE lower(btrim(f.Field)) = lower(btrim(v_field))
                    ORDER BY f.id LIMIT 1), '');
END
$$;
