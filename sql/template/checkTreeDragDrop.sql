SELECT tarvix_drop_routine('checkTreeDragDrop');
-- Moves folder p_id_tree_old under folder p_id_tree_new, as the last of its
-- sub-folders. Refused (1, nothing changes) when either folder is missing,
-- when the target is the folder itself or one of its descendants, when the
-- folder is a top-level one, or when the target holds contacts (contacts live
-- in leaf folders only); 0 after a move. The target's row is held until the
-- commit, so a target deleted at the same time never receives the folder.
CREATE FUNCTION checkTreeDragDrop(p_id_tree_old integer, p_id_tree_new integer) RETURNS integer
LANGUAGE plpgsql AS $$
DECLARE
  v_parent integer;
BEGIN
  SELECT t.id_parent INTO v_parent FROM tree t WHERE t.id_tree = p_id_tree_old;
  IF NOT FOUND OR coalesce(v_parent, 0) = 0 THEN
    RETURN 1;
  END IF;
  PERFORM 1 FROM tree t WHERE t.id_tree = p_id_tree_new FOR KEY SHARE;
  IF NOT FOUND THEN
    RETURN 1;
  END IF;
  IF EXISTS (WITH RECURSIVE below(id_tree) AS (
               SELECT p_id_tree_old
               UNION
               SELECT t.id_tree FROM tree t JOIN below b ON t.id_parent = b.id_tree)
             SELECT 1 FROM below WHERE below.id_tree = p_id_tree_new) THEN
    RETURN 1;
  END IF;
  IF EXISTS (SELECT 1 FROM linksTreeContacts l JOIN Contacts k ON k.id_contacts = l.id_contacts
              WHERE l.id_tree = p_id_tree_new) THEN
    RETURN 1;
  END IF;
  UPDATE tree SET id_parent = p_id_tree_new,
                  IntSort = (SELECT coalesce(max(s.IntSort), 0) + 1 FROM tree s WHERE s.id_parent = p_id_tree_new)
   WHERE id_tree = p_id_tree_old;
  RETURN 0;
END
$$;
