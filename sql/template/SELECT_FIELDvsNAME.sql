SELECT tarvix_drop_routine('SELECT_FIELDvsNAME');
-- The contact fields a user may choose as the field that names a contact:
-- every field that is a column of Contacts (not the number) and that the
-- user's roles may see (administrators see every field), one row per column
-- in caption order; AppearFieldComp marks the user's current choice.
CREATE FUNCTION SELECT_FIELDvsNAME(p_id_user integer)
RETURNS TABLE (field varchar, field_name varchar, AppearFieldComp boolean)
LANGUAGE plpgsql STABLE AS $$
DECLARE
  is_admin boolean := EXISTS (SELECT 1 FROM tUserRole ur WHERE ur.id_user = p_id_user AND ur.id_role = 1);
  chosen text := (SELECT lower(trim(u.FieldNameEng)) FROM FieldNameUniqueContacts u
                   WHERE u.id_user = p_id_user ORDER BY u.FieldNameEng LIMIT 1);
BEGIN
  RETURN QUERY
    WITH f AS (
      SELECT DISTINCT ON (lower(trim(fn.Field))) trim(fn.Field)::varchar AS f_field,
             fn.Field_Name::varchar AS f_caption
        FROM Field_Name fn
       WHERE lower(trim(fn.Field)) <> 'id_contacts'
         AND EXISTS (SELECT 1 FROM pg_attribute a
                      WHERE a.attrelid = 'contacts'::regclass AND a.attname = lower(trim(fn.Field))
                        AND a.attnum > 0 AND NOT a.attisdropped)
         AND (is_admin OR fn.id IN (SELECT cr.id_column FROM tColumnRole cr
                                      JOIN tUserRole ur ON ur.id_role = cr.id_role
                                     WHERE ur.id_user = p_id_user))
       ORDER BY lower(trim(fn.Field)), fn.id)
    SELECT f.f_field, f.f_caption, coalesce(lower(f.f_field) = chosen, false)
      FROM f
     ORDER BY f.f_caption, f.f_field;
END
$$;
