SELECT tarvix_drop_routine('FieldMultiValue');
-- The text shown for a stored value of a table's field: for a guide field of
-- Contacts the text of the guide value whose id the value holds ('' when
-- there is none), any other value as it stands.
CREATE FUNCTION FieldMultiValue(p_Table varchar, p_Field varchar, p_Value text)
RETURNS text
LANGUAGE plpgsql STABLE AS $$
BEGIN
  IF lower(trim(p_Table)) = 'contacts'
     AND EXISTS (SELECT 1 FROM Field_Name f WHERE lower(trim(f.Field)) = lower(trim(p_Field)) AND f.Guide = 1) THEN
    IF trim(coalesce(p_Value, '')) = '' THEN
      RETURN '';
    END IF;
    RETURN coalesce((SELECT mg.Value FROM MultiGuide mg WHERE mg.id::text = trim(p_Value) LIMIT 1), '');
  END IF;
  RETURN p_Value;
END
$$;
