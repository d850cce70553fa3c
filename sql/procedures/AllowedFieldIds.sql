SELECT tarvix_drop_routine('AllowedFieldIds');
-- The contact fields (Field_Name ids) a user may see: every field for the
-- administrators (role 1), otherwise the fields granted to one of the user's
-- roles.
CREATE FUNCTION AllowedFieldIds(p_id_user integer) RETURNS TABLE (id integer)
LANGUAGE plpgsql STABLE AS $$
BEGIN
  IF EXISTS (SELECT 1 FROM tUserRole ur WHERE ur.id_user = p_id_user AND ur.id_role = 1) THEN
    RETURN QUERY SELECT f.id FROM Field_Name f;
  ELSE
    RETURN QUERY SELECT DISTINCT cr.id_column FROM tColumnRole cr
                   JOIN tUserRole ur ON ur.id_role = cr.id_role
                  WHERE ur.id_user = p_id_user AND cr.id_column IS NOT NULL;
  END IF;
END
$$;
