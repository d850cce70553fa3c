SELECT tarvix_drop_routine('UPDATE_COLUMN_PROPERTY');
-- Stores a column of the user's contacts grid: width, position and
-- visibility in the user's design rows of the field (for the contact number,
-- in the user's IdContactsWidth row) and the field's caption as edited (an
-- empty caption keeps the old one).
CREATE FUNCTION UPDATE_COLUMN_PROPERTY(p_ColumnWidth integer, p_ColumnIndex integer, p_ColumnVisible smallint,
                                       p_id_user integer, p_field varchar, p_field_new_name varchar)
RETURNS void
LANGUAGE plpgsql AS $$
BEGIN
  IF lower(trim(p_field)) = 'id_contacts' THEN
    UPDATE IdContactsWidth SET W = coalesce(p_ColumnWidth, W), ColIndex = coalesce(p_ColumnIndex, ColIndex),
                               Visible = coalesce(p_ColumnVisible, Visible)
     WHERE id_user = p_id_user;
    RETURN;
  END IF;
  UPDATE contacts_design SET ColumnWidth = p_ColumnWidth, ColumnIndex = p_ColumnIndex, ColumnVisible = p_ColumnVisible
   WHERE id_user = p_id_user AND lower(trim(Field)) = lower(trim(p_field));
  IF trim(coalesce(p_field_new_name, '')) <> '' THEN
    UPDATE Field_Name SET Field_Name = p_field_new_name
     WHERE lower(trim(Field)) = lower(trim(p_field)) AND Field_Name IS DISTINCT FROM p_field_new_name;
  END IF;
END
$$;
