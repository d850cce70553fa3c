SELECT tarvix_drop_routine('SELECT_FIELD_OnlyEdit');
-- The plain text fields (Edit kind, no guide values, not a guide field) a
-- user may see, by caption; key from 0.
CREATE FUNCTION SELECT_FIELD_OnlyEdit(p_id_user integer)
RETURNS TABLE ("key" integer, Field varchar, Field_Name varchar, id integer, ShowButton varchar, Guide integer)
LANGUAGE plpgsql STABLE AS $$
BEGIN
  RETURN QUERY
  SELECT (row_number() OVER (ORDER BY f.Field_Name, f.id) - 1)::integer, f.Field, f.Field_Name, f.id,
         ''::varchar, 0
    FROM Field_Name f
   WHERE f.id IN (SELECT a.id FROM AllowedFieldIds(p_id_user) a)
     AND lower(btrim(f.Field)) LIKE 'edit%' AND coalesce(f.Guide, 0) = 0
     AND NOT EXISTS (SELECT 1 FROM MultiGuide mg WHERE lower(btrim(mg.FieldName)) = lower(btrim(f.Field)))
   ORDER BY f.Field_Name, f.id;
END
$$;
