SELECT tarvix_drop_routine('DELETE_TREE_FOLDER');
-- Deletes a folder of the contact tree, checking and deleting in one
-- transaction under the folder's row lock, so that a sub-folder or contact
-- that another user adds at the same moment is either seen here (and the
-- folder stays) or finds the folder gone (treeNewNode, INSERT_NEW_CONTACT2,
-- checkDragDropContacts and checkTreeDragDrop hold the folder's row while they
-- add to it). Writers of folder links that do not go through those routines
-- are waited for by the lock on linksTreeContacts.
-- Result: 0 the folder is deleted (or was already gone), 1 it is a top-level
-- folder, 2 it has sub-folders, 3 it holds contacts; in cases 1 to 3 nothing
-- changes. The folder's rights rows and the links of contacts that no longer
-- exist go with it.
CREATE FUNCTION DELETE_TREE_FOLDER(p_id_tree integer) RETURNS integer
LANGUAGE plpgsql AS $$
DECLARE
  v_parent integer;
BEGIN
  SELECT t.id_parent INTO v_parent FROM tree t WHERE t.id_tree = p_id_tree FOR UPDATE;
  IF NOT FOUND THEN
    RETURN 0;
  END IF;
  IF coalesce(v_parent, 0) = 0 THEN
    RETURN 1;
  END IF;
  LOCK TABLE linksTreeContacts IN SHARE ROW EXCLUSIVE MODE;
  IF EXISTS (SELECT 1 FROM tree t WHERE t.id_parent = p_id_tree) THEN
    RETURN 2;
  END IF;
  IF EXISTS (SELECT 1 FROM linksTreeContacts l JOIN Contacts k ON k.id_contacts = l.id_contacts
              WHERE l.id_tree = p_id_tree) THEN
    RETURN 3;
  END IF;
  DELETE FROM tree WHERE id_tree = p_id_tree;
  DELETE FROM linksTreeContacts WHERE id_tree = p_id_tree;
  DELETE FROM tTreeDen td WHERE NOT EXISTS (SELECT 1 FROM tree t WHERE t.id_tree = td.id_tree);
  RETURN 0;
END
$$;
