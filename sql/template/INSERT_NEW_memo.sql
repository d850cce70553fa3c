SELECT tarvix_drop_routine('INSERT_NEW_memo');
-- Adds a card element bound to the contact field that a display name names:
-- a memo on a field (p_FieldName = the field's caption) or a guide table on a
-- guide field (the guide's name, which is its field's caption). The element
-- number is one above every number of the kind over all users, taken under
-- the lock that every element-number allocation shares. No field of that
-- name: nothing is added and p_ID_ELEMENT stays NULL.
CREATE FUNCTION INSERT_NEW_memo(p_Component varchar, p_FieldName varchar, p_TypeNewField varchar DEFAULT '',
    p_X integer DEFAULT 0, p_Y integer DEFAULT 0, p_id_user integer DEFAULT 0, p_ShowButton integer DEFAULT 0,
    INOUT p_ID_ELEMENT integer DEFAULT NULL)
LANGUAGE plpgsql AS $$
DECLARE
  v_field varchar;
  v_number integer;
BEGIN
  p_ID_ELEMENT := NULL;
  IF btrim(coalesce(p_Component, '')) = '' THEN
    RETURN;
  END IF;
  SELECT btrim(f.Field) INTO v_field FROM Field_Name f
   WHERE lower(rtrim(f.Field_Name)) = lower(rtrim(p_FieldName)) AND btrim(coalesce(f.Field, '')) <> ''
   ORDER BY f.id LIMIT 1;
  IF NOT FOUND THEN
    RETURN;
  END IF;
  PERFORM pg_advisory_xact_lock(hashtext('tarvix.element.numbers'));
  SELECT coalesce(max(cd.NumberName), 0) + 1 INTO v_number FROM contacts_design cd
   WHERE lower(btrim(cd.Component)) = lower(btrim(p_Component));
  INSERT INTO contacts_design (Component, Name, NumberName, Field, X, Y, id_user, ShowButton, ItIsNewElement,
                               ColumnWidth, LinkGridLevel, LinkGridParent)
  VALUES (btrim(p_Component), btrim(p_Component), v_number, v_field, p_X, p_Y, p_id_user,
          coalesce(p_ShowButton, 0), 1, 150, 0, 0)
  RETURNING id INTO p_ID_ELEMENT;
END
$$;
