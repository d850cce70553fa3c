SELECT tarvix_drop_routine('SELECT_FIELD_NAME');
-- The contact fields a user may search: the fields of the user's card
-- elements that show a value (Edit, DateEdit, TimeEdit, Memo, LinkEdit) which
-- are columns of Contacts and which the user's roles may see (administrators
-- see every field), one row per field in caption order, numbered `key` from
-- 0. A guide field is marked by Guide 1 and ShowButton "Справочник".
CREATE FUNCTION SELECT_FIELD_NAME(p_id_user integer)
RETURNS TABLE ("key" integer, Field varchar, Field_Name varchar, id integer, ShowButton varchar, Guide smallint)
LANGUAGE plpgsql STABLE AS $$
DECLARE
  is_admin boolean := EXISTS (SELECT 1 FROM tUserRole ur WHERE ur.id_user = p_id_user AND ur.id_role = 1);
BEGIN
  RETURN QUERY
    WITH f AS (
      SELECT DISTINCT ON (lower(trim(fn.Field))) fn.id AS f_id, trim(fn.Field)::varchar AS f_field,
             fn.Field_Name::varchar AS f_caption, coalesce(fn.Guide, 0)::smallint AS f_guide
        FROM Field_Name fn
       WHERE EXISTS (SELECT 1 FROM contacts_design cd
                      WHERE cd.id_user = p_id_user
                        AND lower(trim(cd.Component)) IN ('edit', 'dateedit', 'timeedit', 'memo', 'linkedit')
                        AND lower(trim(cd.Field)) = lower(trim(fn.Field)))
         AND EXISTS (SELECT 1 FROM pg_attribute a
                      WHERE a.attrelid = 'contacts'::regclass AND a.attname = lower(trim(fn.Field))
                        AND a.attnum > 0 AND NOT a.attisdropped)
         AND (is_admin OR fn.id IN (SELECT cr.id_column FROM tColumnRole cr
                                      JOIN tUserRole ur ON ur.id_role = cr.id_role
                                     WHERE ur.id_user = p_id_user))
       ORDER BY lower(trim(fn.Field)), fn.id)
    SELECT (row_number() OVER (ORDER BY f.f_caption, f.f_field) - 1)::integer, f.f_field, f.f_caption, f.f_id,
           (CASE WHEN f.f_guide = 1 THEN 'Справочник' ELSE '' END)::varchar, f.f_guide
      FROM f
     ORDER BY 1;
END
$$;
