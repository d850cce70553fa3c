SELECT tarvix_drop_routine('SELECT_GUIDE_USER');
-- The guide fields offered to a user: every guide field to an administrator,
-- else those of the user's roles. `key` is the field's dictionary id.
CREATE FUNCTION SELECT_GUIDE_USER(p_id_user integer)
RETURNS TABLE ("key" integer, Field varchar, RusName varchar, Type smallint)
LANGUAGE plpgsql STABLE AS $$
BEGIN
  RETURN QUERY
    SELECT f.id, f.Field, f.Field_Name, 0::smallint
      FROM Field_Name f
     WHERE f.Guide = 1
       AND (EXISTS (SELECT 1 FROM tUserRole ur WHERE ur.id_user = p_id_user AND ur.id_role = 1)
            OR f.id IN (SELECT cr.id_column FROM tColumnRole cr
                         WHERE cr.id_role IN (SELECT ur.id_role FROM tUserRole ur WHERE ur.id_user = p_id_user)))
     ORDER BY f.Field_Name;
END
$$;
