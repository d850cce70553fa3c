SELECT tarvix_drop_routine('INSERT_NEW_ELEMENT');
-- Adds a card element for a user. A field element (Edit, DateEdit, TimeEdit,
-- LinkEdit) whose caption no field has yet gets a new Contacts column (kind +
-- the next free number, of the chosen type, NOT NULL with the type's empty
-- value as default, so existing rows are not rewritten), its Field_Name
-- row and its search index; then the user's inspector row and design row. Labels, Sql labels and
-- Sql images keep their text in Field, a panel (Shape) none. The element
-- number is one above every number of the kind over all users, taken under
-- the lock that every element-number allocation shares, which also makes two
-- users adding one new caption get one column. Runs with the owner's rights:
-- the new column belongs to the company's owner role.
-- p_ID_ELEMENT: the new design row; NULL for other kinds (nothing is added).
CREATE FUNCTION INSERT_NEW_ELEMENT(p_Component varchar, p_FieldName varchar, p_TypeNewField varchar DEFAULT '',
    p_X integer DEFAULT 0, p_Y integer DEFAULT 0, p_id_user integer DEFAULT 0, p_ShowButton integer DEFAULT 0,
    INOUT p_ID_ELEMENT integer DEFAULT NULL)
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_kind text := lower(btrim(coalesce(p_Component, '')));
  v_type text;
  v_field varchar;
  v_col text;
  v_number integer;
  v_index integer;
  v_pos integer;
  v_maxpos integer;
BEGIN
  PERFORM RequireCrmRight('cardedit', 'menu:70');
  -- A user designs his own card; another user's only an administrator.
  IF p_id_user IS DISTINCT FROM CurrentCrmUser() THEN
    PERFORM RequireCrmAdministrator();
  END IF;
  p_ID_ELEMENT := NULL;
  PERFORM pg_advisory_xact_lock(hashtext('tarvix.element.numbers'));
  IF v_kind IN ('edit', 'dateedit', 'timeedit', 'linkedit') THEN
    DELETE FROM Position_Table pt
     WHERE pt.id_user = p_id_user
       AND NOT EXISTS (SELECT 1 FROM contacts_design cd
                        WHERE cd.id_user = p_id_user AND lower(btrim(cd.Field)) = lower(btrim(pt.Field)));
    v_type := ColumnTypeSql(p_TypeNewField);
    SELECT f.Field INTO v_field FROM Field_Name f
     WHERE lower(rtrim(f.Field_Name)) = lower(rtrim(p_FieldName)) ORDER BY f.id LIMIT 1;
    IF NOT FOUND THEN
      v_col := btrim(p_Component) || (SELECT n.p_number FROM FIND_NEXT_COLUMN(btrim(p_Component), 1) n);
      EXECUTE format('ALTER TABLE Contacts ADD COLUMN %I %s NOT NULL DEFAULT %L', lower(v_col), v_type,
                     ContactColumnDefault(v_type));
      PERFORM tarvix_contacts_view_build();
      INSERT INTO Field_Name (Field, Field_Name, Guide) VALUES (v_col, p_FieldName, 0);
      PERFORM tarvix_contact_search_index(v_col);
      v_field := v_col;
    END IF;
    SELECT coalesce(max(cd.NumberName), 0) + 1 INTO v_number FROM contacts_design cd
     WHERE lower(btrim(cd.Component)) = v_kind;
    SELECT coalesce(max(cd.ColumnIndex), 0) + 1, coalesce(max(cd.PositionInInspector), 0) + 1
      INTO v_index, v_pos
      FROM contacts_design cd
     WHERE cd.id_user = p_id_user AND lower(btrim(cd.Component)) IN ('edit', 'dateedit', 'linkedit');
    SELECT max(pt.Number) INTO v_maxpos FROM Position_Table pt WHERE pt.id_user = p_id_user;
    IF v_maxpos >= v_pos THEN
      v_pos := v_maxpos + 1;
    END IF;
    INSERT INTO Position_Table (Number, Field, Visible, id_user) VALUES (v_pos, v_field, 1, p_id_user);
    INSERT INTO contacts_design (Component, Name, NumberName, Field, X, Y, id_user, ShowButton, ItIsNewElement,
                                 ColumnWidth, ColumnIndex, PositionInInspector)
    VALUES (p_Component, p_Component, v_number, v_field, p_X, p_Y, p_id_user, p_ShowButton, 1, 150, v_index, v_pos)
    RETURNING id INTO p_ID_ELEMENT;
  ELSIF v_kind IN ('label', 'sqllabel', 'sqlimage', 'shape') THEN
    SELECT coalesce(max(cd.NumberName), 0) + 1 INTO v_number FROM contacts_design cd
     WHERE lower(btrim(cd.Component)) = v_kind;
    INSERT INTO contacts_design (Component, Name, NumberName, Field, X, Y, id_user, ShowButton, ItIsNewElement)
    VALUES (p_Component, p_Component, v_number, CASE WHEN v_kind = 'shape' THEN '' ELSE p_FieldName END,
            p_X, p_Y, p_id_user, p_ShowButton, 1)
    RETURNING id INTO p_ID_ELEMENT;
  END IF;
END
$$;
