SELECT tarvix_drop_routine('SELECT_WithoutImage');
-- The Edit and DateEdit fields and id_contacts a user may see (all for the
-- administrators), without picture columns, by caption; fields with guide
-- values, or marked as guide fields, show "Справочник" with Guide 1. Every
-- listed field that has guide values is marked as a guide field.
CREATE FUNCTION SELECT_WithoutImage(p_id_user integer)
RETURNS TABLE ("key" integer, Field varchar, Field_Name varchar, id integer, ShowButton varchar, Guide integer)
LANGUAGE plpgsql AS $$
BEGIN
  CREATE TEMP TABLE IF NOT EXISTS tarvix_without_image (id integer, has_values boolean) ON COMMIT DROP;
  DELETE FROM tarvix_without_image;
  INSERT INTO tarvix_without_image
  SELECT f.id, EXISTS (SELECT 1 FROM MultiGuide mg WHERE lower(btrim(mg.FieldName)) = lower(btrim(f.Field)))
    FROM Field_Name f
   WHERE (lower(btrim(f.Field)) LIKE 'edit%' OR lower(btrim(f.Field)) LIKE 'dateedit%'
          OR lower(btrim(f.Field)) = 'id_contacts')
     AND f.id IN (SELECT a.id FROM AllowedFieldIds(p_id_user) a)
     AND NOT EXISTS (SELECT 1 FROM ContactColumnXType() t WHERE t.Field = lower(btrim(f.Field)) AND t.xtype = 34);
  UPDATE Field_Name f SET Guide = 1
    FROM tarvix_without_image w WHERE w.id = f.id AND w.has_values AND coalesce(f.Guide, 0) <> 1;
  RETURN QUERY
  SELECT (row_number() OVER (ORDER BY f.Field_Name, f.id) - 1)::integer, f.Field, f.Field_Name, f.id,
         (CASE WHEN w.has_values OR coalesce(f.Guide, 0) = 1 THEN 'Справочник' ELSE '' END)::varchar,
         CASE WHEN w.has_values OR coalesce(f.Guide, 0) = 1 THEN 1 ELSE 0 END
    FROM tarvix_without_image w JOIN Field_Name f ON f.id = w.id
   ORDER BY f.Field_Name, f.id;
END
$$;
