SELECT tarvix_drop_routine('ContactsGridSql');
-- The select list and FROM part of a user's contacts grid: every column of
-- Contacts (alias k), the guide text of each guide field of the user's card
-- ("#" + the field name) and the contact's colour mark (UserColor, '0'
-- without one). The caller adds its WHERE.
CREATE FUNCTION ContactsGridSql(p_id_user integer) RETURNS text
LANGUAGE plpgsql STABLE AS $$
DECLARE
  v_list text := 'k.*';
  v_from text := 'Contacts k';
  v_n integer := 0;
  r record;
BEGIN
  -- Guide fields of the user's card that still exist in Contacts.
  FOR r IN
    SELECT min(trim(cd.Field)) AS field
      FROM contacts_design cd
     WHERE cd.id_user = p_id_user AND lower(trim(cd.Component)) = 'edit' AND cd.ShowButton = 1
       AND EXISTS (SELECT 1 FROM pg_attribute a
                    WHERE a.attrelid = 'contacts'::regclass AND a.attname = lower(trim(cd.Field))
                      AND a.attnum > 0 AND NOT a.attisdropped)
     GROUP BY lower(trim(cd.Field))
     ORDER BY lower(trim(cd.Field))
  LOOP
    v_n := v_n + 1;
    v_list := v_list || format(', g%s.Value AS %I', v_n, '#' || r.field);
    v_from := v_from || format(
      ' LEFT JOIN MultiGuide g%1$s ON g%1$s.id = (CASE WHEN trim(k.%2$I::text) ~ ''^[+-]?[0-9]{1,9}$'''
      ' THEN trim(k.%2$I::text)::integer END)', v_n, lower(r.field));
  END LOOP;
  v_list := v_list || ', coalesce(cc.Color, ''0'')::varchar(250) AS UserColor';
  v_from := v_from || ' LEFT JOIN ContactsColor cc ON cc.id_contacts = k.id_contacts';
  RETURN 'SELECT ' || v_list || ' FROM ' || v_from;
END
$$;
