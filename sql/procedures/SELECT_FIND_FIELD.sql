SELECT tarvix_drop_routine('SELECT_FIND_FIELD');
-- The fields a user may search, without pictures, each with OnlyRead: 0 for a
-- member of the administrators' role, else the strictest read-only mark of
-- the user's roles for the field (null without one). With no field left, the
-- contact number alone.
CREATE FUNCTION SELECT_FIND_FIELD(p_id_user integer)
RETURNS TABLE ("key" integer, Field varchar, Field_Name varchar, id integer, ShowButton varchar, Guide smallint,
               OnlyRead smallint)
LANGUAGE plpgsql STABLE AS $$
DECLARE
  is_admin boolean := EXISTS (SELECT 1 FROM tUserRole ur WHERE ur.id_user = p_id_user AND ur.id_role = 1);
BEGIN
  RETURN QUERY
    WITH f AS (
      SELECT s.*, row_number() OVER (ORDER BY s."key") - 1 AS n
        FROM SELECT_FIELD_NAME(p_id_user) s
       WHERE NOT EXISTS (SELECT 1 FROM pg_attribute a
                          WHERE a.attrelid = 'contacts'::regclass AND a.attname = lower(s.Field)
                            AND a.atttypid = 'bytea'::regtype AND a.attnum > 0 AND NOT a.attisdropped))
    SELECT f.n::integer, f.Field, f.Field_Name, f.id, f.ShowButton, f.Guide,
           (CASE WHEN is_admin THEN 0
                 ELSE (SELECT max(cr.OnlyRead) FROM tColumnRole cr
                        WHERE cr.id_column = f.id
                          AND cr.id_role IN (SELECT ur.id_role FROM tUserRole ur WHERE ur.id_user = p_id_user)) END)::smallint
      FROM f
    UNION ALL
    SELECT 0, 'id_contacts'::varchar, '№ контакта'::varchar, 0, ''::varchar, 0::smallint, 0::smallint
     WHERE NOT EXISTS (SELECT 1 FROM f)
    ORDER BY 1;
END
$$;
