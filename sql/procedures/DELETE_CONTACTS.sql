SELECT tarvix_drop_routine('DELETE_CONTACTS');
-- Deletes the contacts numbered p_id_begin to p_id_end with every row that
-- belongs to them, in the caller's one transaction: folder links, responsible
-- users, reminders, history, page rows (pages marked to keep their rows
-- excepted), colour marks, guide selections, linked-table rows, saved filter
-- results and their nodes in the relation trees (a node's sub-nodes move up
-- to its parent, so no relation is left unreachable). Every deleted contact
-- gets a journal row; its earlier journal rows stay as its history, and its
-- number is never given to a new contact (INSERT_NEW_CONTACT2). A page whose
-- table is missing is skipped.
CREATE FUNCTION DELETE_CONTACTS(p_id_begin bigint, p_id_end bigint, p_id_user integer) RETURNS void
LANGUAGE plpgsql AS $$
DECLARE
  r record;
  v_guard integer := 0;
BEGIN
  IF p_id_begin IS NULL OR p_id_end IS NULL OR p_id_begin > p_id_end THEN
    RETURN;
  END IF;
  INSERT INTO Shadowing_Contacts (Field, "user", NewValue, id_contacts, date)
    SELECT 'id_contacts', p_id_user, 'DELETE CONTACT', k.id_contacts, getdate()
      FROM Contacts k WHERE k.id_contacts BETWEEN p_id_begin AND p_id_end
     ORDER BY k.id_contacts;
  DELETE FROM Contacts WHERE id_contacts BETWEEN p_id_begin AND p_id_end;
  DELETE FROM linksTreeContacts WHERE id_contacts BETWEEN p_id_begin AND p_id_end;
  DELETE FROM Contact_Responsible WHERE id_contacts BETWEEN p_id_begin AND p_id_end;
  DELETE FROM UserTask WHERE id_contacts BETWEEN p_id_begin AND p_id_end;
  DELETE FROM HistoryContacts WHERE id_contacts BETWEEN p_id_begin AND p_id_end;
  DELETE FROM ContactsColor WHERE id_contacts BETWEEN p_id_begin AND p_id_end;
  DELETE FROM Contacts_MGuide WHERE id_contacts BETWEEN p_id_begin AND p_id_end;
  DELETE FROM Contacts_AdditionalInfo WHERE id_contacts BETWEEN p_id_begin AND p_id_end;
  DELETE FROM FILTERS_RESULT WHERE id_contacts BETWEEN p_id_begin AND p_id_end;
  -- Relation trees: the sub-nodes of a deleted contact's node climb to the
  -- nearest node that stays (one level per pass), then the nodes go. Root
  -- rows (id_parent -1, contact 0) are never the contact's.
  LOOP
    UPDATE contacts_links c SET id_parent = p.id_parent
      FROM contacts_links p
     WHERE c.id_parent = p.id AND p.id_parent <> -1
       AND p.id_contacts BETWEEN p_id_begin AND p_id_end;
    v_guard := v_guard + 1;
    EXIT WHEN NOT FOUND OR v_guard > 1000;
  END LOOP;
  DELETE FROM contacts_links WHERE id_parent <> -1 AND id_contacts BETWEEN p_id_begin AND p_id_end;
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
