SELECT tarvix_drop_routine('LinkFolderlessContacts');
-- Contacts in no folder go into the first folder that has no sub-folders,
-- with the rights of the user who starts the program. Returns the number of
-- contacts linked; -1 when his rights refuse it (the folder is closed or
-- read-only to him): the contacts then wait for a login whose rights allow
-- it, and his start goes on. When every contact is in a folder, as is usual,
-- nothing is written, so the links' triggers do not run at every start.
CREATE FUNCTION LinkFolderlessContacts() RETURNS integer
LANGUAGE plpgsql AS $$
DECLARE
  v_linked integer := 0;
BEGIN
  IF NOT FolderlessContactsExist() THEN
    RETURN 0;
  END IF;
  BEGIN
    INSERT INTO linksTreeContacts (id_contacts, id_tree)
    SELECT c.id_contacts, f.id_tree
      FROM Contacts c,
           (SELECT t.id_tree FROM tree t
             WHERE NOT EXISTS (SELECT 1 FROM tree p WHERE p.id_parent = t.id_tree)
             ORDER BY t.id_tree LIMIT 1) f
     WHERE NOT EXISTS (SELECT 1 FROM linksTreeContacts l WHERE l.id_contacts = c.id_contacts);
    GET DIAGNOSTICS v_linked = ROW_COUNT;
  EXCEPTION WHEN insufficient_privilege THEN
    v_linked := -1;
  END;
  RETURN v_linked;
END
$$;
