SELECT tarvix_drop_routine('UPDATE_EDIT_Date');
-- Writes a date and time (to the minute) into the field of a user's card
-- element and journals the change: a time alone as h:m, a date in the
-- server's default text ("Mar  5 2010  2:07PM"). The contact's row is locked
-- from the reading of the old value to the journal row (ContactFieldWrite);
-- a contact deleted meanwhile raises TXC01 and nothing is journalled.
-- With p_CheckExpected = 1 the value is written only where the stored one is
-- still p_Expected, the field's text as the card read it (ContactFieldWrite:
-- TXC02 names the colleague's newer value); then an element the user no
-- longer has (its field deleted meanwhile) raises TXR04.
CREATE FUNCTION UPDATE_EDIT_Date(p_ValueYear integer, p_ValueMonth integer, p_ValueDay integer,
    p_Hour integer, p_Min integer, p_Sec integer, p_Msec integer, p_ComponentName varchar,
    p_id_contacts integer, p_id_user integer, p_Expected text DEFAULT NULL, p_CheckExpected smallint DEFAULT 0)
RETURNS void
LANGUAGE plpgsql AS $$
DECLARE
  -- The element of the card of the connection's CRM user (ActingCrmUser).
  v_field text := CardElementField(ActingCrmUser(p_id_user), p_ComponentName);
  v_old timestamp;
  v_new timestamp := date_trunc('minute', make_timestamp(p_ValueYear, p_ValueMonth, p_ValueDay,
                                                         p_Hour, p_Min, p_Sec + p_Msec / 1000.0));
  v_old_text text;
  v_new_text text;
BEGIN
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
  v_old := ContactFieldWrite(v_field, to_char(v_new, 'YYYY-MM-DD HH24:MI:SS'), p_id_contacts,
                             p_Expected, p_CheckExpected = 1)::timestamp;
  v_old_text := CASE
    WHEN v_old IS NULL THEN ''
    WHEN extract(year FROM v_old) < 1901 THEN extract(hour FROM v_old)::int || ':' || extract(minute FROM v_old)::int
    ELSE sqlserver_date_text(v_old) END;
  v_new_text := CASE
    WHEN extract(year FROM v_new) < 1901 THEN extract(hour FROM v_new)::int || ':' || extract(minute FROM v_new)::int
    ELSE sqlserver_date_text(v_new) END;
  IF v_old_text <> v_new_text THEN
    PERFORM JournalWrite('shadowing_contacts', jsonb_build_object('field', v_field, 'user', p_id_user,
                                                                   'oldvalue', v_old_text, 'newvalue', v_new_text,
                                                                   'id_contacts', p_id_contacts, 'date', getdate()));
  END IF;
END
$$;
