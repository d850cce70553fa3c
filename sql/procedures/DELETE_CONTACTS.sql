SELECT tarvix_drop_routine('DELETE_CONTACTS');
-- Deletes the contacts numbered p_id_begin to p_id_end completely, in the
-- caller's one transaction, through DELETE_CONTACTS_LIST (which lists what
-- goes with a contact and writes the journal). A first number above the last
-- deletes nothing.
CREATE FUNCTION DELETE_CONTACTS(p_id_begin bigint, p_id_end bigint, p_id_user integer) RETURNS void
LANGUAGE plpgsql AS $$
BEGIN
  IF p_id_begin IS NULL OR p_id_end IS NULL OR p_id_begin > p_id_end THEN
    RETURN;
  END IF;
  PERFORM DELETE_CONTACTS_LIST(
    ARRAY(SELECT k.id_contacts::bigint FROM Contacts k WHERE k.id_contacts BETWEEN p_id_begin AND p_id_end),
    p_id_user);
END
$$;
