SELECT tarvix_drop_routine('UPDATE_EDIT');
-- Writes a typed value into the field of a user's card element and journals
-- the change (guide fields with their guide texts). The value is stored whole
-- or refused (ContactFieldWrite): a deleted contact raises TXC01, a text
-- longer than its column 22001, a text the column's type does not accept the
-- server's conversion error; in each case nothing is written or journalled.
-- An element the user does not have, or the number field, writes nothing;
-- with p_CheckExpected = 1 (the card's save) a missing element raises TXR04.
-- With p_CheckExpected = 1 the value is written only where the stored one is
-- still p_Expected, the field's text as the card read it (ContactFieldWrite:
-- TXC02 names the colleague's newer value).
CREATE FUNCTION UPDATE_EDIT(p_Value varchar, p_ComponentName varchar, p_id_contacts integer, p_id_user integer,
                   p_Expected text DEFAULT NULL, p_CheckExpected smallint DEFAULT 0)
RETURNS void
LANGUAGE plpgsql AS $$
DECLARE
  -- The element of the card of the connection's CRM user (ActingCrmUser).
  v_field text := CardElementField(ActingCrmUser(p_id_user), p_ComponentName);
  v_guide integer;
  v_old text;
BEGIN
  -- A contact, field or element the rights or a colleague took away is
  -- refused with its own message (TXR01-TXR04).
  PERFORM ContactFieldWriteCheck(ActingCrmUser(p_id_user), p_ComponentName, p_id_contacts);
  IF v_field IS NULL AND p_CheckExpected = 1 THEN
    -- The card's own save (it checks the value it showed) always has its
    -- element: without one, an administrator deleted the field meanwhile
    -- (its design rows went with it). The card names the field.
    RAISE EXCEPTION USING ERRCODE = 'TXR04',
      MESSAGE = format('Поле элемента «%s» удалено администратором. Значение не сохранено.', trim(p_ComponentName));
  END IF;
  IF v_field IS NULL OR lower(v_field) = 'id_contacts' THEN
    RETURN;
  END IF;
  v_old := ContactFieldWrite(v_field, p_Value, p_id_contacts, p_Expected, p_CheckExpected = 1);
  IF coalesce(v_old, '') <> coalesce(p_Value, '') THEN
    SELECT coalesce(max(f.Guide), 0) INTO v_guide FROM Field_Name f WHERE lower(trim(f.Field)) = lower(v_field);
    -- The journal's old value holds 250 characters.
    PERFORM JournalWrite('shadowing_contacts', jsonb_build_object(
      'field', v_field, 'user', p_id_user,
      'oldvalue', left(CASE WHEN v_guide = 1 THEN FieldMultiValue('contacts', v_field, v_old) ELSE v_old END, 250),
      'newvalue', CASE WHEN v_guide = 1 THEN FieldMultiValue('contacts', v_field, p_Value) ELSE p_Value END,
      'id_contacts', p_id_contacts, 'date', getdate()));
  END IF;
END
$$;
