SELECT tarvix_drop_routine('DELETE_CONTACTS_LIST');
-- Deletes the listed contacts with every row that belongs to them, in the
-- caller's one transaction, one statement per table whatever the number of
-- contacts: folder links, responsible users, reminders, history, page rows
-- (pages marked deleted keep theirs) with the stored files of those rows,
-- colour marks, guide selections, linked-table rows with their sub-rows,
-- saved filter results and the contacts' nodes in the relation trees (a
-- node's sub-nodes move up to the nearest node that stays, so no relation is
-- left unreachable). Each deleted contact gets one journal row "DELETE
-- CONTACT"; its earlier journal rows stay as its history, and its number is
-- never given to a new contact (INSERT_NEW_CONTACT2). A page whose table is
-- missing is skipped. Numbers that are not contacts (any more) are ignored.
-- Open windows hear the numbers deleted (tarvix_contact_changed). Returns the
-- number of contacts deleted.
CREATE FUNCTION DELETE_CONTACTS_LIST(p_ids bigint[], p_id_user integer) RETURNS integer
LANGUAGE plpgsql AS $$
DECLARE
  r record;
  v_ids bigint[];
  v_guard integer := 0;
BEGIN
  -- The contacts that exist, held until the end of the transaction: a paste
  -- or a card of another connection waits or sees them gone.
  SELECT coalesce(array_agg(k.id_contacts ORDER BY k.id_contacts), '{}') INTO v_ids
    FROM (SELECT c.id_contacts FROM Contacts c WHERE c.id_contacts = ANY (p_ids)
           ORDER BY c.id_contacts FOR UPDATE) k;
  IF cardinality(v_ids) = 0 THEN
    RETURN 0;
  END IF;
  PERFORM JournalWrite('shadowing_contacts',
                        (SELECT jsonb_agg(jsonb_build_object('field', 'id_contacts', 'user', p_id_user,
                                                             'newvalue', 'DELETE CONTACT', 'id_contacts', x,
                                                             'date', getdate()) ORDER BY x)
                           FROM unnest(v_ids) x));
  -- The contacts go first: the rows of their pages go with them even where
  -- the user may not change the page or the row's edit time is over.
  DELETE FROM Contacts WHERE id_contacts = ANY (v_ids);
  -- Open windows of colleagues drop the contacts when the transaction
  -- commits: their numbers go out on the channel of saved contacts, a comma
  -- between two, in notices of some 7,000 characters at most.
  PERFORM pg_notify('tarvix_contact_changed', n.ids)
     FROM (SELECT string_agg(x::text, ',' ORDER BY x) AS ids
             FROM (SELECT x, sum(length(x::text) + 1) OVER (ORDER BY x) / 7000 AS part
                     FROM unnest(v_ids) x) k
            GROUP BY k.part) n;
  -- Page rows, with the files stored for their cells.
  FOR r IN SELECT lower(trim(p.Name)) AS name FROM PageName p
            WHERE coalesce(p.DeletePages, 0) = 0 AND to_regclass(quote_ident(lower(trim(p.Name)))) IS NOT NULL
            ORDER BY p.id LOOP
    BEGIN
      EXECUTE format('DELETE FROM FilesAttr fa WHERE fa.id_page IN (SELECT t.id FROM %I t WHERE t.id_contacts = ANY ($1))'
                     ' AND (lower(trim(fa.TableName)) = $2 OR lower(fa.TableField) LIKE $2 || ''.%%'')', r.name)
        USING v_ids, r.name;
      EXECUTE format('DELETE FROM %I WHERE id_contacts = ANY ($1)', r.name) USING v_ids;
    EXCEPTION WHEN undefined_table OR undefined_column THEN
      NULL;
    END;
  END LOOP;
  DELETE FROM linksTreeContacts WHERE id_contacts = ANY (v_ids);
  DELETE FROM Contact_Responsible WHERE id_contacts = ANY (v_ids);
  DELETE FROM UserTask WHERE id_contacts = ANY (v_ids);
  DELETE FROM HistoryContacts WHERE id_contacts = ANY (v_ids);
  DELETE FROM ContactsColor WHERE id_contacts = ANY (v_ids);
  DELETE FROM Contacts_MGuide WHERE id_contacts = ANY (v_ids);
  -- Linked-table rows: the contact's rows and the rows under them.
  DELETE FROM Contacts_AdditionalInfo a
   WHERE a.id IN (WITH RECURSIVE sub(id) AS (
                    SELECT ai.id FROM Contacts_AdditionalInfo ai WHERE ai.id_contacts = ANY (v_ids)
                    UNION
                    SELECT ai.id FROM Contacts_AdditionalInfo ai JOIN sub s ON ai.id_parent = s.id)
                  SELECT id FROM sub);
  DELETE FROM FILTERS_RESULT WHERE id_contacts = ANY (v_ids);
  -- Relation trees: the sub-nodes of a deleted contact's node climb to the
  -- nearest node that stays (one level per pass), then the nodes go. Root
  -- rows (id_parent -1, contact 0) are never the contact's.
  LOOP
    UPDATE contacts_links c SET id_parent = p.id_parent
      FROM contacts_links p
     WHERE c.id_parent = p.id AND p.id_parent <> -1 AND p.id_contacts = ANY (v_ids);
    v_guard := v_guard + 1;
    EXIT WHEN NOT FOUND OR v_guard > 1000;
  END LOOP;
  DELETE FROM contacts_links WHERE id_parent <> -1 AND id_contacts = ANY (v_ids);
  RETURN cardinality(v_ids);
END
$$;
