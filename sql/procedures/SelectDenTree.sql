SELECT tarvix_drop_routine('SelectDenTree');
-- The folder links of a contact that the user may open: folders a role of the
-- user allows (tTreeDen Den 1) and folders without any tTreeDen row.
CREATE FUNCTION SelectDenTree(p_id_user integer, p_id_contacts bigint)
RETURNS TABLE (id_key integer, id_contacts integer, id_tree integer)
LANGUAGE plpgsql STABLE AS $$
BEGIN
  RETURN QUERY
    SELECT l.id_key, l.id_contacts, l.id_tree FROM linksTreeContacts l
     WHERE l.id_contacts = p_id_contacts
       AND (l.id_tree IN (SELECT td.id_tree FROM tTreeDen td JOIN tUserRole ur ON ur.id_role = td.id_role
                           WHERE ur.id_user = p_id_user AND td.Den = 1)
            OR NOT EXISTS (SELECT 1 FROM tTreeDen t2 WHERE t2.id_tree = l.id_tree))
     ORDER BY l.id_key;
END
$$;
