SELECT tarvix_drop_routine('ContactsNotHidden');
-- Of the contacts p_ids, those a user whose closed folders are p_denied
-- (tarvix_denied_folders) sees, ascending: hidden are the contacts linked to
-- folders, each of them closed, as tarvix_hidden_contacts has it. Reads the
-- links of these contacts only, so that the cost follows the contacts asked
-- about, not the closed folders. For the routines with the owner's rights
-- that read contacts by their keys.
CREATE FUNCTION ContactsNotHidden(p_ids integer[], p_denied integer[]) RETURNS integer[]
LANGUAGE sql STABLE AS $$
  SELECT coalesce(array_agg(h.id ORDER BY h.id), '{}') FROM (SELECT DISTINCT unnest(p_ids) AS id) h
   WHERE h.id NOT IN (SELECT l.id_contacts FROM linksTreeContacts l WHERE l.id_contacts = ANY (p_ids)
                       GROUP BY l.id_contacts HAVING bool_and(coalesce(l.id_tree = ANY (p_denied), false)))
$$;
