SELECT tarvix_drop_routine('SELECT_VALUE');
-- The value of one contact column as users see it, in the column v: the
-- guide text for a guide field, the stored value as text otherwise; null
-- when the contact or its value is missing. A name that is not a column of
-- Contacts raises (undefined_column), so that callers fall back to the
-- contact number.
CREATE FUNCTION SELECT_VALUE(p_id_contacts integer, p_id_user integer, p_FieldNameEng varchar)
RETURNS TABLE (v text)
LANGUAGE plpgsql STABLE AS $$
DECLARE
  v_col text := lower(btrim(coalesce(p_FieldNameEng, '')));
  v_val text;
BEGIN
  IF NOT EXISTS (SELECT 1 FROM pg_attribute a
                  WHERE a.attrelid = 'contacts'::regclass AND a.attname = v_col
                    AND a.attnum > 0 AND NOT a.attisdropped) THEN
    RAISE EXCEPTION 'Contacts has no column "%"', p_FieldNameEng USING ERRCODE = 'undefined_column';
  END IF;
  EXECUTE format('SELECT %I::text FROM Contacts WHERE id_contacts = $1', v_col) INTO v_val USING p_id_contacts;
  IF v_val IS NOT NULL AND EXISTS (SELECT 1 FROM Field_Name f
                                    WHERE lower(btrim(f.Field)) = v_col AND f.Guide = 1) THEN
    v_val := CASE WHEN btrim(v_val) = '' THEN NULL ELSE multiGuideForContacts(v_val) END;
  END IF;
  RETURN QUERY SELECT v_val;
END
$$;
