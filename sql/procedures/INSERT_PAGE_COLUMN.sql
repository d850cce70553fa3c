SELECT tarvix_drop_routine('INSERT_PAGE_COLUMN');
-- A new column of a page: the type is the field type's column type (its
-- name as the user picked it; "1" or an unknown name is varchar(250),
-- "GuiIm", a nomenclature item, bigint); the PageField row keeps it, the page
-- table gets the column (nullable). Runs with the owner's rights, so that a
-- page made by one user takes columns another adds.
CREATE FUNCTION INSERT_PAGE_COLUMN(p_Field varchar, p_FieldRus varchar, p_PageName varchar, p_StringType varchar,
    p_GuideName varchar) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_type varchar;
BEGIN
  PERFORM RequireCrmRight('menu:75', 'menu:76');
  -- Only a page's own table takes a column, named as page columns are.
  IF NOT EXISTS (SELECT 1 FROM PageName pn WHERE lower(btrim(pn.Name)) = lower(btrim(p_PageName)))
     OR NOT IsPageTable(p_PageName) THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = format('Нет закладки %s.', p_PageName);
  END IF;
  IF coalesce(btrim(p_Field), '') !~ '^[A-Za-z0-9_]{1,63}$' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = format('Недопустимое имя поля закладки: %s.', p_Field);
  END IF;
  SELECT btrim(ft.Field_Type_Sql) INTO v_type FROM field_type ft
   WHERE lower(rtrim(ft.Field_Type_Name)) = lower(rtrim(p_StringType)) ORDER BY ft.id LIMIT 1;
  IF v_type IS NULL OR v_type IN ('', '1') THEN
    v_type := 'varchar(250)';
  ELSIF lower(v_type) = 'guiim' THEN
    v_type := 'bigint';
  END IF;
  INSERT INTO PageField (Field, FieldRus, PageName, StringType, GuideName, DeletePages)
  VALUES (p_Field, p_FieldRus, p_PageName, v_type, p_GuideName, 0);
  EXECUTE format('ALTER TABLE %I ADD COLUMN %I %s', lower(btrim(p_PageName)), lower(btrim(p_Field)),
                 ColumnTypeSql(v_type));
END
$$;
