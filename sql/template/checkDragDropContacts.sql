SELECT tarvix_drop_routine('checkDragDropContacts');
-- Moves a contact into folder p_id_tree: its folder links are replaced by one
-- link to that folder. Refused (1, nothing changes) when the contact or the
-- folder is missing or the folder has sub-folders; 2 when the contact is
-- already in that folder alone; 0 after a move. The folder's row is held until
-- the commit, so a folder deleted at the same time never receives the contact.
CREATE FUNCTION checkDragDropContacts(p_id_contacts integer, p_id_tree integer) RETURNS integer
LANGUAGE plpgsql AS $$
BEGIN
  PERFORM 1 FROM tree t WHERE t.id_tree = p_id_tree FOR KEY SHARE;
  IF NOT FOUND THEN
    RETURN 1;
  END IF;
  IF NOT EXISTS (SELECT 1 FROM Contacts k WHERE k.id_contacts = p_id_contacts)
     OR EXISTS (SELECT 1 FROM tree t WHERE t.id_parent = p_id_tree) THEN
    RETURN 1;
  END IF;
  IF NOT EXISTS (SELECT 1 FROM linksTreeContacts l
                  WHERE l.id_contacts = p_id_contacts AND l.id_tree <> p_id_tree)
     AND EXISTS (SELECT 1 FROM linksTreeContacts l
                  WHERE l.id_contacts = p_id_contacts AND l.id_tree = p_id_tree) THEN
    RETURN 2;
  END IF;
  DELETE FROM linksTreeContacts WHERE id_contacts = p_id_contacts;
  INSERT INTO linksTreeContacts (id_tree, id_contacts) VALUES (p_id_tree, p_id_contacts);
  RETURN 0;
END
$$;
