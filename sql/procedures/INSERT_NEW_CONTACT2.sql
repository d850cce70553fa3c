SELECT tarvix_drop_routine('INSERT_NEW_CONTACT2');
-- A new contact in a folder: the next number after the largest one ever
-- given, its journal row, its responsible user (the creator, for 7 days) and
-- its link to the folder. p_new_id is -1 when the database has no contact
-- field yet. The table lock keeps a second connection from reading the same
-- largest number before this one commits.
-- A number is never given twice: the identity's high-water mark counts as
-- given, so a contact deleted from the end of the table leaves its number -
-- and whatever history still refers to it - with the deleted contact.
-- The folder's row is held (FOR KEY SHARE) until the commit, so a folder
-- being deleted meanwhile (DELETE_TREE_FOLDER) either sees this contact or
-- is gone first; a folder that no longer exists raises SQLSTATE TXT01.
CREATE FUNCTION INSERT_NEW_CONTACT2(p_id_tree integer, p_id_user integer DEFAULT 0,
                                    p_Flag_Delete smallint DEFAULT 0, INOUT p_new_id integer DEFAULT NULL)
LANGUAGE plpgsql AS $$
DECLARE
  v_now timestamp := getdate();
  v_seq text := pg_get_serial_sequence('public.contacts', 'id_contacts');
BEGIN
  -- The acting user is the connection's CRM user (ActingCrmUser).
  p_id_user := ActingCrmUser(p_id_user);
  p_new_id := -1;
  IF NOT EXISTS (SELECT 1 FROM Field_Name f WHERE lower(trim(f.Field)) <> 'id_contacts') THEN
    RETURN;
  END IF;
  PERFORM 1 FROM tree t WHERE t.id_tree = p_id_tree FOR KEY SHARE;
  IF NOT FOUND THEN
    RAISE EXCEPTION USING ERRCODE = 'TXT01',
      MESSAGE = format('Ветка № %s удалена другим пользователем. Контакт не создан.', p_id_tree);
  END IF;
  LOCK TABLE Contacts IN EXCLUSIVE MODE;
  -- Planned afresh on every call: a plan kept from when Contacts was empty
  -- would scan the whole table for each contact of a long import.
  EXECUTE 'SELECT greatest(coalesce(max(id_contacts), 0), coalesce(pg_sequence_last_value($1::regclass), 0)) + 1
             FROM Contacts' INTO p_new_id USING v_seq;
  INSERT INTO Contacts (id_contacts) OVERRIDING SYSTEM VALUE VALUES (p_new_id);
  -- Later inserts that take the identity's next value continue after it.
  PERFORM SequenceAdvance(v_seq::regclass, p_new_id);
  PERFORM JournalWrite('shadowing_contacts', jsonb_build_object('field', 'id_contacts', 'user', p_id_user,
                                                                 'newvalue', 'CREATE CONTACT', 'id_contacts', p_new_id,
                                                                 'date', v_now));
  INSERT INTO Contact_Responsible (id_contacts, id_user, id_user_create, date_create, id_TaskCondition,
                                   date_begin, date_end, Flag_Delete)
    VALUES (p_new_id, p_id_user, p_id_user, v_now, 0, v_now, v_now + interval '7 days', coalesce(p_Flag_Delete, 0));
  INSERT INTO linksTreeContacts (id_tree, id_contacts) VALUES (p_id_tree, p_new_id);
END
$$;
