SELECT tarvix_drop_routine('FolderlessContactsExist');
-- Whether some contact is in no folder at all. Read on the tables
-- themselves, with the owner's rights: a user's view of the contacts (the
-- folders closed to him left out) would make the look far slower, and its
-- answer would be the same, since a contact in no folder is hidden from no
-- one. Tells only yes or no.
CREATE FUNCTION FolderlessContactsExist() RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT EXISTS (SELECT 1 FROM Contacts c
                  WHERE NOT EXISTS (SELECT 1 FROM linksTreeContacts l WHERE l.id_contacts = c.id_contacts));
$$;
