-- The condition of the contacts (alias c) that the CRM user of this
-- connection may see: every one for an administrator, else those his folder
-- rights leave open. The masked view of contacts and the grid's cursor of
-- ordinary users (ContactsGridCursor) share it.
-- The list of hidden contacts is written out: the views read the links with
-- the owner's rights, and the list stays inside the statement. Each link
-- into a closed folder asks the contact's index for a link elsewhere
-- (OFFSET 0 keeps that question per link): the list costs the links of the
-- closed folders, not a pass over every link.
CREATE OR REPLACE FUNCTION tarvix_contacts_row_rule() RETURNS text
LANGUAGE sql IMMUTABLE AS $$
  SELECT '(SELECT CrmAdministrator()) OR NOT (c.id_contacts IN ('
      || 'WITH d AS MATERIALIZED (SELECT tarvix_denied_folders() AS f) '
      || 'SELECT l.id_contacts FROM public.linksTreeContacts l '
      || 'WHERE l.id_tree = ANY ((SELECT d.f FROM d)::integer[]) AND l.id_contacts IS NOT NULL '
      || 'AND NOT EXISTS (SELECT 1 FROM public.linksTreeContacts o WHERE o.id_contacts = l.id_contacts '
      || 'AND NOT coalesce(o.id_tree = ANY ((SELECT d.f FROM d)::integer[]), false) OFFSET 0)))'
$$;

