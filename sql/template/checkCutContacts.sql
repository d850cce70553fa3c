SELECT tarvix_drop_routine('checkCutContacts');
-- Takes a contact out of a folder. When that folder is the contact's only
-- folder the link stays and p_Res comes back 2 (the contact would be found
-- nowhere); otherwise p_Res is 0, also when the contact was not in the
-- folder. The contact's row is held until the commit, so two connections
-- unlinking it from its last two folders cannot both succeed.
CREATE FUNCTION checkCutContacts(p_id_contacts integer, p_id_tree integer, INOUT p_Res integer DEFAULT 0)
LANGUAGE plpgsql AS $$
BEGIN
  p_Res := 0;
  PERFORM 1 FROM Contacts k WHERE k.id_contacts = p_id_contacts FOR NO KEY UPDATE;
  IF EXISTS (SELECT 1 FROM linksTreeContacts l WHERE l.id_contacts = p_id_contacts AND l.id_tree = p_id_tree)
     AND NOT EXISTS (SELECT 1 FROM linksTreeContacts l WHERE l.id_contacts = p_id_contacts AND l.id_tree <> p_id_tree) THEN
    p_Res := 2;
    RETURN;
  END IF;
  DELETE FROM linksTreeContacts WHERE id_contacts = p_id_contacts AND id_tree = p_id_tree;
END
$$;
