SELECT tarvix_drop_routine('UPDATE_EDIT_Memo');
-- Writes the text of a user's memo element into its field and journals the
-- change, in one transaction with the contact's row locked from the reading
-- of the old value on (ContactFieldWrite: the text is stored whole or
-- refused - TXC01 for a deleted contact, 22001 for a text longer than the
-- column). The journal keeps the memo texts as the card always did: every
-- apostrophe removed, the first 249 characters, trimmed. An element the user
-- does not have writes nothing.
-- With p_CheckExpected = 1 the value is written only where the stored one is
-- still p_Expected, the field's text as the card read it (ContactFieldWrite:
-- TXC02 names the colleague's newer value); then an element the user no
-- longer has (its field deleted meanwhile) raises TXR04.
CREATE FUNCTION UPDATE_EDIT_Memo(p_Value text, p_ComponentName varchar, p_id_contacts integer, p_id_user integer,
                   p_Expected text DEFAULT NULL, p_CheckExpected smallint DEFAULT 0)
RETURNS void
LANGUAGE plpgsql AS $$
DECLARE
  -- The element of the card of the connection's CRM user (ActingCrmUser).
  v_field text := CardElementField(ActingCrmUser(p_id_user), p_ComponentName);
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
    PERFORM JournalWrite('shadowing_contacts', jsonb_build_object(
      'field', v_field, 'user', p_id_user,
      'oldvalue', trim(left(replace(coalesce(v_old, ''), '''', ''), 249)),
      'newvalue', trim(left(replace(coalesce(p_Value, ''), '''', ''), 249)),
      'id_contacts', p_id_contacts, 'date', getdate()));
  END IF;
END
$$;
