SELECT tarvix_drop_routine('SELECT_CONTACTS_FIELD_VALUE');
-- The value of a Contacts column of one contact, as text; no row when there
-- is no such column or contact. The third argument is kept for the callers.
CREATE FUNCTION SELECT_CONTACTS_FIELD_VALUE(p_Field varchar, p_id_contacts integer, p_Mode integer DEFAULT 1)
RETURNS TABLE (Res varchar)
LANGUAGE plpgsql STABLE AS $$
BEGIN
  IF NOT EXISTS (SELECT 1 FROM pg_attribute a
                  WHERE a.attrelid = 'contacts'::regclass AND a.attname = lower(trim(p_Field))
                    AND a.attnum > 0 AND NOT a.attisdropped) THEN
    RETURN;
  END IF;
  RETURN QUERY EXECUTE format('SELECT %I::varchar FROM Contacts WHERE id_contacts = $1', lower(trim(p_Field)))
    USING p_id_contacts;
END
$$;
