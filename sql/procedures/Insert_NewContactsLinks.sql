SELECT tarvix_drop_routine('Insert_NewContactsLinks');
-- A new node of a relation tree; p_Res is its id.
CREATE FUNCTION Insert_NewContactsLinks(p_id_contacts integer, p_id_parent integer, p_intid_Contacts integer,
                                        p_id_Contactstree integer, INOUT p_Res bigint DEFAULT NULL)
LANGUAGE plpgsql AS $$
BEGIN
  INSERT INTO contacts_links (id_contacts, id_parent, name, intID_Contacts, id_contactstree)
    VALUES (p_id_contacts, p_id_parent, '', p_intid_Contacts, p_id_Contactstree)
    RETURNING id INTO p_Res;
END
$$;
