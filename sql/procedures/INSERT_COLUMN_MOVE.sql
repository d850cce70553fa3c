SELECT tarvix_drop_routine('INSERT_COLUMN_MOVE');
-- A new contact field for an imported column: a Contacts column named after
-- the element kind ('Edit' or 'DateEdit') and its next free number, of the
-- given type (NOT NULL with the type's empty value as default, so existing
-- rows are not rewritten), its Field_Name row under the given display
-- name and its search index. The number is taken under the lock that every element-number
-- allocation shares, so two users creating fields at once get distinct
-- columns; under the same lock the caption is checked, so no two fields
-- share one (trailing blanks and letter case aside: SQLSTATE 23505), however
-- the field is made (the field window, an import, the workbook). RealName:
-- the new column's name. A field made by a user outside the administrators'
-- role is given to his roles (read and written), so that the values he
-- goes on to write into it are his to write. Runs with the owner's rights:
-- the column belongs to the company's owner role.
CREATE FUNCTION INSERT_COLUMN_MOVE(p_Component varchar, p_FieldName varchar, p_TypeNewField varchar,
                                   p_Guide smallint DEFAULT 0, p_id_user integer DEFAULT 0)
RETURNS TABLE (RealName varchar)
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_kind text := btrim(coalesce(p_Component, ''));
  v_type text := ColumnTypeSql(p_TypeNewField);
  v_col text;
  v_field integer;
BEGIN
  PERFORM RequireCrmRight('menu:70', 'menu:72', 'menu:153');
  IF lower(v_kind) NOT IN ('edit', 'dateedit') THEN
    RAISE EXCEPTION 'unknown field element "%"', p_Component USING ERRCODE = '22023';
  END IF;
  IF btrim(coalesce(p_FieldName, '')) = '' THEN
    RAISE EXCEPTION 'a field needs a name' USING ERRCODE = '22023';
  END IF;
  PERFORM pg_advisory_xact_lock(hashtext('tarvix.element.numbers'));
  IF EXISTS (SELECT 1 FROM Field_Name f WHERE lower(rtrim(f.Field_Name)) = lower(rtrim(p_FieldName))) THEN
    RAISE EXCEPTION USING ERRCODE = '23505', MESSAGE = format('Поле «%s» уже существует.', rtrim(p_FieldName));
  END IF;
  v_col := v_kind || (SELECT n.p_number FROM FIND_NEXT_COLUMN(v_kind, 1) n);
  EXECUTE format('ALTER TABLE Contacts ADD COLUMN %I %s NOT NULL DEFAULT %L', lower(v_col), v_type,
                 ContactColumnDefault(v_type));
  PERFORM tarvix_contacts_view_build();
  INSERT INTO Field_Name (Field, Field_Name, Guide) VALUES (v_col, p_FieldName, coalesce(p_Guide, 0))
  RETURNING id INTO v_field;
  IF NOT CrmAdministrator() THEN
    INSERT INTO tColumnRole (id_role, id_column, OnlyRead, ControlExit, StopExit)
    SELECT DISTINCT ur.id_role, v_field, 0, 0, 0 FROM tUserRole ur WHERE ur.id_user = CurrentCrmUser();
  END IF;
  PERFORM tarvix_contact_search_index(v_col);
  RETURN QUERY SELECT v_col::varchar;
END
$$;
