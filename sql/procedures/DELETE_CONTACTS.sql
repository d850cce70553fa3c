SELECT tarvix_drop_routine('DELETE_CONTACTS');
-- Deletes the contacts numbered p_id_begin to p_id_end with their folder
-- links, responsible users, reminders, history and page rows (pages marked
-- to keep their rows excepted); every deleted contact gets a journal row
-- first. A page whose table is missing is skipped.
CREATE FUNCTION DELETE_CONTACTS(p_id_begin bigint, p_id_end bigint, p_id_user integer) RETURNS void
LANGUAGE plpgsql AS $$
DECLARE
  r record;
BEGIN
  INSERT INTO Shadowing_Contacts (Field, "user", NewValue, id_contacts, date)
    SELECT 'id_contacts', p_id_user, 'DELETE CONTACT', k.id_contacts, getdate()
      FROM Contacts k WHERE k.id_contacts BETWEEN p_id_begin AND p_id_end
     ORDER BY k.id_contacts;
  DELETE FROM Contacts WHERE id_contacts BETWEEN p_id_begin AND p_id_end;
  DELETE FROM linksTreeContacts WHERE id_contacts BETWEEN p_id_begin AND p_id_end;
  DELETE FROM Contact_Responsible WHERE id_contacts BETWEEN p_id_begin AND p_id_end;
  DELETE FROM UserTask WHERE id_contacts BETWEEN p_id_begin AND p_id_end;
  DELETE FROM HistoryContacts WHERE id_contacts BETWEEN p_id_begin AND p_id_end;
  FOR r IN SELECT trim(p.Name) AS name FROM PageName p WHERE coalesce(p.DeletePages, 0) = 0 ORDER BY p.id LOOP
    BEGIN
      EXECUTE format('DELETE FROM %I WHERE id_contacts BETWEEN $1 AND $2', lower(r.name))
        USING p_id_begin, p_id_end;
    EXCEPTION WHEN undefined_table OR undefined_column THEN
      NULL;
    END;
  END LOOP;
END
$$;
