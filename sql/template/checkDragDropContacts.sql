SELECT tarvix_drop_routine('checkDragDropContacts');
-- Moves a contact into folder p_id_tree from folder p_id_tree_from: the link
-- to the folder it was dragged from becomes a link to the target; its links
-- to other folders stay. Without p_id_tree_from (a contact dragged out of a
-- filter result) the contact is only added to the target. Refused (1, nothing
-- changes) when the contact or the folder is missing or the folder has
-- sub-folders; 2 when nothing changes (the target is the folder it came from,
-- or it is already in the target and not in that folder); 0 after a move. The
-- folder's row is held until the commit, so a folder deleted at the same time
-- never receives the contact.
CREATE FUNCTION checkDragDropContacts(p_id_contacts integer, p_id_tree integer,
                                      p_id_tree_from integer DEFAULT NULL) RETURNS integer
LANGUAGE plpgsql AS $$
DECLARE
  v_left integer := 0;
BEGIN
  PERFORM 1 FROM tree t WHERE t.id_tree = p_id_tree FOR KEY SHARE;
  IF NOT FOUND THEN
    RETURN 1;
  END IF;
  IF NOT EXISTS (SELECT 1 FROM Contacts k WHERE k.id_contacts = p_id_contacts)
     OR EXISTS (SELECT 1 FROM tree t WHERE t.id_parent = p_id_tree) THEN
    RETURN 1;
  END IF;
  IF p_id_tree_from IS NOT DISTINCT FROM p_id_tree THEN
    RETURN 2;
  END IF;
  IF p_id_tree_from IS NOT NULL THEN
    DELETE FROM linksTreeContacts
     WHERE id_contacts = p_id_contacts AND id_tree = p_id_tree_from;
    GET DIAGNOSTICS v_left = ROW_COUNT;
  END IF;
  IF EXISTS (SELECT 1 FROM linksTreeContacts l
              WHERE l.id_contacts = p_id_contacts AND l.id_tree = p_id_tree) THEN
    RETURN CASE WHEN v_left > 0 THEN 0 ELSE 2 END;
  END IF;
  INSERT INTO linksTreeContacts (id_tree, id_contacts) VALUES (p_id_tree, p_id_contacts);
  RETURN 0;
END
$$;
