SELECT tarvix_drop_routine('UPDATE_EDIT_Date');
-- Writes a date and time (to the minute) into the field of a user's card
-- element and journals the change: a time alone as h:m, a date in the
-- server's default text ("Mar  5 2010  2:07PM"). The contact's row is locked
-- from the reading of the old value to the journal row.
CREATE FUNCTION UPDATE_EDIT_Date(p_ValueYear integer, p_ValueMonth integer, p_ValueDay integer,
    p_Hour integer, p_Min integer, p_Sec integer, p_Msec integer, p_ComponentName varchar,
    p_id_contacts integer, p_id_user integer)
RETURNS void
LANGUAGE plpgsql AS $$
DECLARE
  v_field text;
  v_old timestamp;
  v_new timestamp := date_trunc('minute', make_timestamp(p_ValueYear, p_ValueMonth, p_ValueDay,
                                                         p_Hour, p_Min, p_Sec + p_Msec / 1000.0));
  v_old_text text;
  v_new_text text;
BEGIN
  SELECT trim(cd.Field) INTO v_field FROM contacts_design cd
   WHERE cd.id_user = p_id_user
     AND lower(trim(cd.Component) || coalesce(cd.NumberName::text, '')) = lower(trim(p_ComponentName))
   ORDER BY cd.id LIMIT 1;
  IF v_field IS NULL THEN
    RETURN;
  END IF;
  EXECUTE format('SELECT %I::timestamp FROM Contacts WHERE id_contacts = $1 FOR UPDATE', lower(v_field)) INTO v_old USING p_id_contacts;
  EXECUTE format('UPDATE Contacts SET %I = $1 WHERE id_contacts = $2', lower(v_field)) USING v_new, p_id_contacts;
  v_old_text := CASE
    WHEN v_old IS NULL THEN ''
    WHEN extract(year FROM v_old) < 1901 THEN extract(hour FROM v_old)::int || ':' || extract(minute FROM v_old)::int
    ELSE to_char(v_old, 'Mon ') || lpad(extract(day FROM v_old)::int::text, 2) || to_char(v_old, ' YYYY ')
         || lpad(to_char(v_old, 'FMHH12'), 2) || to_char(v_old, ':MIAM') END;
  v_new_text := CASE
    WHEN extract(year FROM v_new) < 1901 THEN extract(hour FROM v_new)::int || ':' || extract(minute FROM v_new)::int
    ELSE to_char(v_new, 'Mon ') || lpad(extract(day FROM v_new)::int::text, 2) || to_char(v_new, ' YYYY ')
         || lpad(to_char(v_new, 'FMHH12'), 2) || to_char(v_new, ':MIAM') END;
  IF v_old_text <> v_new_text THEN
    INSERT INTO Shadowing_Contacts (Field, "user", OldValue, NewValue, id_contacts, date)
    VALUES (v_field, p_id_user, v_old_text, v_new_text, p_id_contacts, getdate());
  END IF;
END
$$;
