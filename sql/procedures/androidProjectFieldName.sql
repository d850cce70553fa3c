SELECT tarvix_drop_routine('androidProjectFieldName');
-- How the mobile client names a project: its first text field as "[id]",
-- or "id_contacts" when projects have no text field.
CREATE FUNCTION androidProjectFieldName() RETURNS text
-- PL/pgSQL: the tables it reads may come later in the upgrade than the routine.
LANGUAGE plpgsql STABLE AS $$
BEGIN
  RETURN (
  SELECT coalesce((SELECT '[' || f.id || ']' FROM PROJECTS_FIELDS f
                    WHERE lower(trim(f.TableName)) = 'projects' AND lower(trim(f.StringType)) = 'строка'
                    ORDER BY f.id LIMIT 1), 'id_contacts'));
END
$$;
