-- Folder, page and field rights of the CRM user in the database itself, so
-- that they hold for plain SQL and every routine as they do in the client:
--   folders  the rows of contacts hidden by closed folders, in every table
--            with a number column id_contacts, and the links into closed
--            folders
--   pages    rows of a page the user may not write, or past his edit time
--   fields   changes of contact fields read only for the user
--   read-only folders
--            changes of contacts the folder rights leave read only, of
--            their values, pages, history and relations, and of the links
--            of read-only folders
-- Members of the owner role (the administrators' logins) are not bound by
-- row security; the triggers let a CRM administrator through. Running this
-- again changes nothing.
CREATE INDEX IF NOT EXISTS linksTreeContacts_tree ON linksTreeContacts (id_tree);
CREATE INDEX IF NOT EXISTS linksTreeContacts_contact ON linksTreeContacts (id_contacts);
-- A folder's contacts in number order, read from the index alone (the
-- count of a big folder the grid reads as needed).
CREATE INDEX IF NOT EXISTS linksTreeContacts_tree_contact ON linksTreeContacts (id_tree, id_contacts);
CREATE INDEX IF NOT EXISTS tTreeDen_tree ON tTreeDen (id_tree, id_role);

DO $rows$
DECLARE
  r record;
BEGIN
  FOR r IN SELECT c.oid::regclass AS t FROM pg_class c
            WHERE c.relnamespace = 'public'::regnamespace AND c.relkind IN ('r', 'p')
              AND c.relpersistence = 'p'
              AND EXISTS (SELECT 1 FROM pg_attribute a WHERE a.attrelid = c.oid AND a.attname = 'id_contacts'
                            AND a.attnum > 0 AND NOT a.attisdropped
                            AND a.atttypid IN ('smallint'::regtype, 'integer'::regtype, 'bigint'::regtype))
            ORDER BY c.relname LOOP
    PERFORM tarvix_secure_contact_table(r.t);
  END LOOP;

  -- Pages: every page table there is, and the contact history.
  FOR r IN SELECT DISTINCT ON (to_regclass(quote_ident(lower(btrim(p.Name)))))
                  to_regclass(quote_ident(lower(btrim(p.Name)))) AS t, p.id
             FROM PageName p
            WHERE to_regclass(quote_ident(lower(btrim(p.Name)))) IS NOT NULL
              AND EXISTS (SELECT 1 FROM pg_attribute a
                           WHERE a.attrelid = to_regclass(quote_ident(lower(btrim(p.Name))))
                             AND a.attname = 'daterecord' AND NOT a.attisdropped)
            ORDER BY to_regclass(quote_ident(lower(btrim(p.Name)))), coalesce(p.DeletePages, 0), p.id DESC LOOP
    PERFORM tarvix_secure_page_table(r.t, r.id);
  END LOOP;
  PERFORM tarvix_secure_page_table('historycontacts'::regclass, -1, 'date');

  -- Read-only folders: the contact, its values and relations, its links.
  FOR r IN SELECT to_regclass(n) AS t
             FROM unnest(ARRAY['contacts', 'contacts_mguide', 'contacts_additionalinfo', 'contacts_links',
                               'contactscolor', 'linkstreecontacts']) n
            WHERE to_regclass(n) IS NOT NULL LOOP
    PERFORM tarvix_readonly_contact_table(r.t);
  END LOOP;

  -- Fields.
  DROP TRIGGER IF EXISTS tarvix_column_rights ON Contacts;
  CREATE TRIGGER tarvix_column_rights AFTER UPDATE ON Contacts
    REFERENCING OLD TABLE AS tarvix_old_contacts NEW TABLE AS tarvix_new_contacts
    FOR EACH STATEMENT EXECUTE FUNCTION tarvix_contact_columns_check();
END
$rows$;

-- The positions of an order follow their order: those of an order hidden
-- from the user (its contact is) are neither read nor written.
DO $orders$
BEGIN
  IF to_regclass('orderpositions') IS NOT NULL THEN
    ALTER TABLE OrderPositions ENABLE ROW LEVEL SECURITY;
    DROP POLICY IF EXISTS order_seen ON OrderPositions;
    CREATE POLICY order_seen ON OrderPositions TO tarvix_user
      USING (EXISTS (SELECT 1 FROM Orders o WHERE o.id = id_order))
      WITH CHECK (EXISTS (SELECT 1 FROM Orders o WHERE o.id = id_order));
  END IF;
END
$orders$;
