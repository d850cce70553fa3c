SELECT tarvix_drop_routine('ExecMainNode');
-- The root node of a relation kind in the relation tree, made when missing.
CREATE FUNCTION ExecMainNode(p_id integer, p_name varchar) RETURNS TABLE (id integer)
LANGUAGE plpgsql AS $$
DECLARE
  v_id integer;
BEGIN
  SELECT cl.id INTO v_id FROM contacts_links cl
   WHERE cl.id_parent = -1 AND cl.id_contactstree = p_id ORDER BY cl.id LIMIT 1;
  IF v_id IS NULL THEN
    INSERT INTO contacts_links (id_parent, id_contactstree, name, id_contacts, intID_Contacts)
      VALUES (-1, p_id, p_name, 0, 0) RETURNING contacts_links.id INTO v_id;
  END IF;
  RETURN QUERY SELECT v_id;
END
$$;
