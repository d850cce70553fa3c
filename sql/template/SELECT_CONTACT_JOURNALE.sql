SELECT tarvix_drop_routine('SELECT_CONTACT_JOURNALE');
-- The recorded changes of contact fields from p_Date1 up to (not including)
-- p_Date2, of one contact or of all contacts (p_id_contacts 0): the field's
-- display name (the field itself when it has none), the new value, the
-- contact, the time and the user's name, oldest first; id numbers the rows.
CREATE FUNCTION SELECT_CONTACT_JOURNALE(p_id_contacts bigint, p_Date1 timestamp, p_Date2 timestamp)
RETURNS TABLE (id bigint, field_name varchar, NewValue text, id_contacts integer, "Date" timestamp, name varchar)
LANGUAGE plpgsql STABLE AS $$
BEGIN
  RETURN QUERY
    SELECT row_number() OVER (ORDER BY s.date, s.id_contacts, s.Field)::bigint,
           coalesce((SELECT f.Field_Name FROM Field_Name f
                      WHERE lower(trim(f.Field)) = lower(trim(s.Field)) LIMIT 1), s.Field)::varchar,
           s.NewValue, s.id_contacts, s.date,
           (SELECT u.name FROM tUser u WHERE u.id_user = s."user")::varchar
      FROM Shadowing_Contacts s
     WHERE (coalesce(p_id_contacts, 0) = 0 OR s.id_contacts = p_id_contacts)
       AND s.date >= p_Date1 AND s.date < p_Date2
     ORDER BY s.date, s.id_contacts, s.Field;
END
$$;
