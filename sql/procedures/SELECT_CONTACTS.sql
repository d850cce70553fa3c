SELECT tarvix_drop_routine('SELECT_CONTACTS');
-- The contacts grid of one folder for a user: every column of Contacts, the
-- guide text of each guide field of the user's card ("#" + the field name)
-- and the contact's colour mark (UserColor, '0' without one). The columns
-- follow the user's design, so the rows come back through a cursor.
-- An ordinary login's own grid comes from ContactsGridCursor: through his
-- view of the contacts (a security barrier) the folder's links could not
-- lead to their contacts, and every contact would be read for a folder of a
-- few.
CREATE FUNCTION SELECT_CONTACTS(p_id_tree integer, p_id_user integer) RETURNS refcursor
LANGUAGE plpgsql AS $$
DECLARE
  c refcursor;
BEGIN
  IF p_id_user = CurrentCrmUser() AND to_regclass('contacts') = to_regclass('tarvix_masked.contacts') THEN
    RETURN ContactsGridCursor(p_id_tree, '{}', '{}', 'tarvix_folder_' || md5(random()::text || clock_timestamp()::text),
                              false);
  END IF;
  OPEN c FOR EXECUTE ContactsGridSql(p_id_user)
    || ' WHERE k.id_contacts IN (SELECT l.id_contacts FROM linksTreeContacts l WHERE l.id_tree = $1)'
    USING p_id_tree;
  RETURN c;
END
$$;
