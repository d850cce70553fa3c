SELECT tarvix_drop_routine('Insert_Contacts_SHB');
-- Fills a contact from the user's template: fields whose name begins with
-- "Date" get the current time, the text "NULL" empties a field, other stored
-- values are written as they are (a field that no longer exists is skipped);
-- then the template's multi-value guide selections and linked-table rows are
-- added to the contact.
CREATE FUNCTION Insert_Contacts_SHB(p_id_contacts bigint, p_id_user integer) RETURNS void
LANGUAGE plpgsql AS $$
DECLARE
  r record;
BEGIN
  DELETE FROM ContactInfoForInsert ci
   WHERE NOT EXISTS (SELECT 1 FROM Field_Name fn WHERE lower(trim(fn.Field)) = lower(trim(ci.Field)));
  FOR r IN SELECT ci.Field, ci.Value FROM ContactInfoForInsert ci WHERE ci.id_user = p_id_user ORDER BY ci.id LOOP
    BEGIN
      IF lower(trim(r.Field)) LIKE 'date%' THEN
        EXECUTE format('UPDATE Contacts SET %I = getdate() WHERE id_contacts = $1', lower(trim(r.Field)))
          USING p_id_contacts;
      ELSIF r.Value IS NULL THEN
        CONTINUE;
      ELSIF r.Value = 'NULL' THEN
        EXECUTE format('UPDATE Contacts SET %I = NULL WHERE id_contacts = $1', lower(trim(r.Field)))
          USING p_id_contacts;
      ELSE
        EXECUTE format('UPDATE Contacts SET %I = %L WHERE id_contacts = $1', lower(trim(r.Field)), r.Value)
          USING p_id_contacts;
      END IF;
    EXCEPTION WHEN undefined_column THEN
      NULL;
    END;
  END LOOP;

  INSERT INTO Contacts_MGuide (id_guide, id_contacts, Field)
    SELECT m.id_guide, p_id_contacts, m.Field FROM ContactInfoMGuideForInsert m
     WHERE m.id_user = p_id_user ORDER BY m.id;
  INSERT INTO Contacts_AdditionalInfo (id_parent, name, comment, comment2, comment3, comment4, comment5, id_contacts)
    SELECT 0, l.Name, l.Comment, l.Comment2, l.Comment3, l.Comment4, l.Comment5, p_id_contacts
      FROM ContactInfoLinkGridForInsert l
     WHERE l.id_user = p_id_user ORDER BY l.id;
END
$$;
