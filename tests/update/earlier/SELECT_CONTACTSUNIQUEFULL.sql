-- SELECT_CONTACTSUNIQUEFULL as the release before the in-place upgrades installed it: the source that release carried.
SELECT tarvix_drop_routine('SELECT_CONTACTSUNIQUEFULL');
-- The folder links of the contacts whose field matches a search text, with
-- no folder rights applied: the field's text form (guide text with p_Guide 1,
-- whole numbers, the default date text) LIKE the text, "*" at either end
-- meaning any characters (ContactSearchTest). The field must be a column of
-- Contacts listed in Field_Name; any other name, or a statement that fails,
-- gives the one row (0, 0, 0).
CREATE FUNCTION SELECT_CONTACTSUNIQUEFULL(p_id_user integer, p_MyField varchar, p_value varchar, p_Guide smallint)
RETURNS TABLE (id_key integer, id_contacts integer, id_tree integer)
LANGUAGE plpgsql STABLE AS $$
DECLARE
  t record;
BEGIN
  IF EXISTS (SELECT 1 FROM Field_Name fn WHERE lower(trim(fn.Field)) = lower(trim(p_MyField))) THEN
    SELECT * INTO t FROM ContactSearchTest(p_MyField, p_Guide, p_value);
  END IF;
  IF t.cond IS NOT NULL THEN
    BEGIN
      RETURN QUERY EXECUTE
        'SELECT l.id_key, l.id_contacts, l.id_tree FROM Contacts k '
        || 'JOIN linksTreeContacts l ON l.id_contacts = k.id_contacts WHERE ' || t.cond
        || ' ORDER BY l.id_contacts, l.id_tree, l.id_key'
        USING t.pattern, t.pattern;
      RETURN;
    EXCEPTION WHEN others THEN
      NULL;
    END;
  END IF;
  RETURN QUERY SELECT 0, 0, 0;
END
$$;
