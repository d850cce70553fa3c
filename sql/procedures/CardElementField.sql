SELECT tarvix_drop_routine('CardElementField');
-- The Contacts column behind a user's card element: the field of the user's
-- first design row whose kind followed by its number is the element name
-- (letter case and surrounding blanks aside), trimmed and spelt as the
-- design row holds it. Null when the user has no such element or its field
-- is no column of Contacts (a label's text, a column dropped since).
-- Every routine that goes from an element name to a contact field asks here.
CREATE FUNCTION CardElementField(p_id_user integer, p_ComponentName varchar)
RETURNS varchar
LANGUAGE sql STABLE AS $$
  SELECT d.field
    FROM (SELECT trim(cd.Field)::varchar AS field FROM contacts_design cd
           WHERE cd.id_user = p_id_user
             AND lower(trim(cd.Component) || coalesce(cd.NumberName::text, '')) = lower(trim(p_ComponentName))
           ORDER BY cd.id LIMIT 1) d
   WHERE EXISTS (SELECT 1 FROM pg_attribute a
                  WHERE a.attrelid = 'contacts'::regclass AND a.attname = lower(d.field)
                    AND a.attnum > 0 AND NOT a.attisdropped)
$$;
