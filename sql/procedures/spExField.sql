SELECT tarvix_drop_routine('spExField');
-- Whether a project level has an extension field (shown with each row of the
-- level below): 1 and its caption, or 0 and the empty text.
CREATE FUNCTION spExField(p_Type varchar)
RETURNS TABLE (Res integer, Field varchar)
-- PL/pgSQL: the tables it reads may come later in the upgrade than the routine.
LANGUAGE plpgsql STABLE AS $$
BEGIN
  RETURN QUERY
  SELECT coalesce((SELECT 1 FROM PROJECTS_FIELDS f
                    WHERE lower(trim(f.TableName)) = lower(trim(p_Type)) AND f.ExtField = 1 LIMIT 1), 0),
         coalesce((SELECT f.Field FROM PROJECTS_FIELDS f
                    WHERE lower(trim(f.TableName)) = lower(trim(p_Type)) AND f.ExtField = 1 ORDER BY f.id LIMIT 1),
                  '')::varchar;
END
$$;
