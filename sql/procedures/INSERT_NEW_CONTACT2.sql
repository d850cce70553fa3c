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
BEGIN
  -- Made as every new contact is made (INSERT_NEW_CONTACTS).
  p_new_id := coalesce((SELECT min(n) FROM INSERT_NEW_CONTACTS(p_id_tree, 1, p_id_user, p_Flag_Delete) n), -1);
END
$$;
