SELECT tarvix_drop_routine('INSERT_NEW_CONTACTS');
-- p_count new contacts in a folder at once, each made as INSERT_NEW_CONTACT2
-- makes one: the next numbers after the largest one ever given (each with
-- its journal row, as every new contact), the responsible user (the
-- creator, for 7 days) and the link to the folder; the new numbers are
-- returned in order. None when the database has
-- no contact field yet. Under the same table lock and folder hold as the
-- single contact, so numbers are never given twice; a folder that no longer
-- exists raises SQLSTATE TXT01.
CREATE FUNCTION INSERT_NEW_CONTACTS(p_id_tree integer, p_count integer, p_id_user integer DEFAULT 0,
                                    p_Flag_Delete smallint DEFAULT 0)
RETURNS SETOF integer
LANGUAGE plpgsql AS $$
DECLARE
  v_now timestamp := getdate();
  v_seq text := pg_get_serial_sequence('public.contacts', 'id_contacts');
  v_first integer;
BEGIN
  p_id_user := ActingCrmUser(p_id_user);
  IF coalesce(p_count, 0) <= 0
     OR NOT EXISTS (SELECT 1 FROM Field_Name f WHERE lower(trim(f.Field)) <> 'id_contacts') THEN
    RETURN;
  END IF;
  PERFORM 1 FROM tree t WHERE t.id_tree = p_id_tree FOR KEY SHARE;
  IF NOT FOUND THEN
    RAISE EXCEPTION USING ERRCODE = 'TXT01',
      MESSAGE = format('Ветка № %s удалена другим пользователем. Контакт не создан.', p_id_tree);
  END IF;
  LOCK TABLE Contacts IN EXCLUSIVE MODE;
  EXECUTE 'SELECT greatest(coalesce(max(id_contacts), 0), coalesce(pg_sequence_last_value($1::regclass), 0)) + 1
             FROM Contacts' INTO v_first USING v_seq;
  -- The insert writes their journal rows (tarvix_contact_created) for the
  -- signed-in user, or for the user named here.
  PERFORM set_config('tarvix.contact_author', p_id_user::text, true);
  INSERT INTO Contacts (id_contacts) OVERRIDING SYSTEM VALUE
    SELECT v_first + g - 1 FROM generate_series(1, p_count) g;
  PERFORM set_config('tarvix.contact_author', '', true);
  -- Later inserts that take the identity's next value continue after them.
  PERFORM SequenceAdvance(v_seq::regclass, v_first + p_count - 1);
  INSERT INTO Contact_Responsible (id_contacts, id_user, id_user_create, date_create, id_TaskCondition,
                                   date_begin, date_end, Flag_Delete)
    SELECT v_first + g - 1, p_id_user, p_id_user, v_now, 0, v_now, v_now + interval '7 days', coalesce(p_Flag_Delete, 0)
      FROM generate_series(1, p_count) g;
  INSERT INTO linksTreeContacts (id_tree, id_contacts)
    SELECT p_id_tree, v_first + g - 1 FROM generate_series(1, p_count) g;
  RETURN QUERY SELECT v_first + g - 1 FROM generate_series(1, p_count) g;
END
$$;
