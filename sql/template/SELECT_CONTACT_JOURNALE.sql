SELECT tarvix_drop_routine('SELECT_CONTACT_JOURNALE');
-- The recorded changes of contact fields from p_Date1 up to (not including)
-- p_Date2, of one contact or of all contacts (p_id_contacts 0): the field's
-- display name (the field itself when it has none), the new value, the
-- contact, the time and the user's name, oldest first; id numbers the rows.
-- field_type is the type of the field's Contacts column (as the card names
-- it: float, money, varchar...), so that the journal spells a stored number
-- as the card shows it; empty for a field the table no longer has.
CREATE FUNCTION SELECT_CONTACT_JOURNALE(p_id_contacts bigint, p_Date1 timestamp, p_Date2 timestamp)
RETURNS TABLE (id bigint, field_name varchar, NewValue text, id_contacts integer, "Date" timestamp, name varchar,
               field_type varchar)
LANGUAGE plpgsql STABLE AS $$
BEGIN
  RETURN QUERY
    SELECT row_number() OVER (ORDER BY s.date, s.id_contacts, s.Field)::bigint,
           coalesce((SELECT f.Field_Name FROM Field_Name f
                      WHERE lower(trim(f.Field)) = lower(trim(s.Field)) LIMIT 1), s.Field)::varchar,
           s.NewValue, s.id_contacts, s.date,
           (SELECT u.name FROM tUser u WHERE u.id_user = s."user")::varchar,
           (SELECT sqlserver_type_name(a.atttypid::regtype) FROM pg_attribute a
             WHERE a.attrelid = 'contacts'::regclass AND a.attnum > 0 AND NOT a.attisdropped
               AND a.attname = lower(trim(s.Field)))::varchar
      FROM Shadowing_Contacts s
     WHERE (coalesce(p_id_contacts, 0) = 0 OR s.id_contacts = p_id_contacts)
       AND s.date >= p_Date1 AND s.date < p_Date2
     ORDER BY s.date, s.id_contacts, s.Field;
END
$$;
