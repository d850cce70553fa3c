SELECT tarvix_drop_routine('WarehouseFieldAdd');
-- A new extra field of the nomenclature: its number is the next free one,
-- taken under a lock of the number row so that two users adding at once get
-- two numbers; the field row is written and nGuide gets the column named by
-- the number, of the field type's column type. Runs inside the caller's
-- transaction: a failure leaves neither the row nor the column. Returns the
-- number.
CREATE FUNCTION WarehouseFieldAdd(p_caption varchar, p_type integer) RETURNS integer
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_id integer;
  v_sql varchar;
BEGIN
  PERFORM RequireCrmRight('menu:141', 'menu:161');
  SELECT btrim(ft.Field_Type_Sql) INTO v_sql FROM field_type ft WHERE ft.id = p_type;
  IF NOT FOUND THEN
    RAISE EXCEPTION 'unknown field type %', p_type USING ERRCODE = '22023';
  END IF;
  INSERT INTO WarehouseFieldMaxNumber (id, MaxNumber) VALUES (1, 1) ON CONFLICT (id) DO NOTHING;
  SELECT m.MaxNumber INTO v_id FROM WarehouseFieldMaxNumber m WHERE m.id = 1 FOR UPDATE;
  v_id := coalesce(v_id, 1);
  -- A number whose column is already there (an older field) is passed over.
  WHILE EXISTS (SELECT 1 FROM information_schema.columns c
                 WHERE c.table_schema = current_schema() AND c.table_name = 'nguide' AND c.column_name = v_id::text)
        OR EXISTS (SELECT 1 FROM WarehouseField f WHERE f.id = v_id) LOOP
    v_id := v_id + 1;
  END LOOP;
  INSERT INTO WarehouseField (id, FieldName, FieldType, FieldCaption, FlagDelete)
  VALUES (v_id, v_id::text, p_type, p_caption, 0);
  EXECUTE format('ALTER TABLE nGuide ADD COLUMN %I %s', v_id::text, ColumnTypeSql(v_sql));
  UPDATE WarehouseFieldMaxNumber SET MaxNumber = v_id + 1 WHERE id = 1;
  RETURN v_id;
END
$$;
