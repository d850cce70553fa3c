SELECT tarvix_drop_routine('SELECT_FIELD_USERUNIQUE');
-- The contact fields a user may choose as the title of his reminders: the
-- contact number first, then every field of Contacts the user may see,
-- by caption.
CREATE FUNCTION SELECT_FIELD_USERUNIQUE(p_id_user integer)
RETURNS TABLE (field varchar, field_name varchar)
LANGUAGE plpgsql STABLE AS $$
BEGIN
  RETURN QUERY
  SELECT r.field, r.field_name FROM (
    SELECT 'id_contacts'::varchar AS field, '№'::varchar AS field_name, 0 AS ord
    UNION ALL
    SELECT DISTINCT ON (lower(btrim(fn.Field))) btrim(fn.Field)::varchar, fn.Field_Name::varchar, 1
      FROM Field_Name fn
      JOIN pg_attribute a ON a.attrelid = 'contacts'::regclass AND a.attname = lower(btrim(fn.Field))
                         AND a.attnum > 0 AND NOT a.attisdropped
     WHERE fn.id IN (SELECT x.id FROM AllowedFieldIds(p_id_user) x)
       AND lower(btrim(fn.Field)) <> 'id_contacts') r
  ORDER BY r.ord, r.field_name;
END
$$;
