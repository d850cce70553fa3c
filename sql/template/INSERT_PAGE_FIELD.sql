SELECT tarvix_drop_routine('INSERT_PAGE_FIELD');
-- A column of a page that is about to be made: only its PageField row, typed
-- by the field type of that name (its column type; an empty or unknown name
-- and the guide type "1" give varchar(250); "GuiIm", a nomenclature
-- item, bigint). Insert_New_Page makes the table
-- from these rows afterwards.
CREATE FUNCTION INSERT_PAGE_FIELD(p_Field varchar, p_FieldRus varchar, p_PageName varchar, p_StringType varchar,
    p_GuideName varchar) RETURNS void
LANGUAGE plpgsql AS $$
DECLARE
  v_type varchar;
BEGIN
  SELECT btrim(ft.Field_Type_Sql) INTO v_type FROM field_type ft
   WHERE lower(rtrim(ft.Field_Type_Name)) = lower(rtrim(coalesce(p_StringType, ''))) ORDER BY ft.id LIMIT 1;
  IF v_type IS NULL OR v_type IN ('', '1') THEN
    v_type := 'varchar(250)';
  ELSIF lower(v_type) = 'guiim' THEN
    v_type := 'bigint';
  END IF;
  INSERT INTO PageField (Field, FieldRus, PageName, StringType, GuideName, DeletePages)
  VALUES (p_Field, p_FieldRus, p_PageName, v_type, p_GuideName, 0);
END
$$;
