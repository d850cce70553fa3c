-- Row security of a table holding contacts' rows (a column id_contacts):
-- the user role reaches no row of a contact hidden from the CRM user; rows
-- of no contact stay open. A row's contact is seen when it has a link he
-- sees (into a folder open to him); only the others
-- are asked of tarvix_contact_hidden, one by one, so that no list of hidden
-- contacts is ever handed to him (the index of mail addresses keeps
-- whether a contact is in any folder and needs no such question). A row written is asked of
-- tarvix_contact_hidden_now, which knows the contacts the same statement
-- added before it; a new contact itself is no hidden one. The folder links
-- themselves: no link into a closed folder is seen, added, moved or removed,
-- and a hidden contact is linked nowhere. A restrictive policy, so that the
-- table's own policies (a user's own rows) still hold beside it; a table
-- without any gets an open one. Run by the installer for every such table
-- and by the routine that makes a page's table.
CREATE OR REPLACE FUNCTION tarvix_secure_contact_table(p_table regclass) RETURNS void
LANGUAGE plpgsql SET search_path = public, pg_temp AS $$
DECLARE
  r record;
  v_row constant text := CASE WHEN p_table = 'linkstreecontacts'::regclass THEN 'id_contacts'
                              ELSE p_table::text || '.id_contacts' END;
  -- The index of the contacts' mail addresses knows whether each contact
  -- is in a folder at all (in_folder): its rows are tested against the
  -- links the user sees alone, the closed folders hashed once for the
  -- statement, since the mail views look up an address per letter.
  v_contact constant text :=
    CASE WHEN p_table = to_regclass('contact_mail_address')
              AND EXISTS (SELECT 1 FROM pg_attribute a WHERE a.attrelid = p_table AND a.attname = 'in_folder'
                             AND NOT a.attisdropped) THEN
           format('(%1$s IS NULL OR NOT in_folder '
                  'OR EXISTS (SELECT 1 FROM linksTreeContacts o WHERE o.id_contacts = %1$s))', v_row)
         ELSE format('(%1$s IS NULL '
                     'OR EXISTS (SELECT 1 FROM linksTreeContacts o WHERE o.id_contacts = %1$s) '
                     'OR NOT tarvix_contact_hidden(%1$s, (SELECT tarvix_denied_folders())))', v_row) END;
  v_written constant text := CASE WHEN p_table = 'public.contacts'::regclass THEN 'true'
                                  ELSE format('(%1$s IS NULL '
                                              'OR EXISTS (SELECT 1 FROM linksTreeContacts o WHERE o.id_contacts = %1$s) '
                                              'OR NOT tarvix_contact_hidden_now(%1$s, (SELECT tarvix_denied_folders())))',
                                              v_row) END;
  v_link_contact constant text :=
    '(id_contacts IS NULL OR NOT tarvix_contact_hidden_now(id_contacts, (SELECT tarvix_denied_folders())))';
  -- The closed folders as a value the planner does not work out: given the
  -- call itself, it ran it to count the list at every place a statement's
  -- rules read the links (some thirty calls in planning the unsorted mail).
  v_folder constant text := 'NOT (coalesce(id_tree, 0) IN (SELECT f FROM unnest((SELECT tarvix_denied_folders())) f))';
BEGIN
  EXECUTE format('ALTER TABLE %s ENABLE ROW LEVEL SECURITY', p_table);
  FOR r IN SELECT p.polname FROM pg_policy p
            WHERE p.polrelid = p_table AND p.polname IN ('tarvix_folders', 'tarvix_rows') LOOP
    EXECUTE format('DROP POLICY %I ON %s', r.polname, p_table);
  END LOOP;
  IF p_table = 'linkstreecontacts'::regclass THEN
    EXECUTE format('CREATE POLICY tarvix_folders ON %s AS RESTRICTIVE FOR ALL TO tarvix_user USING (%s) '
                   'WITH CHECK (%s AND %s)', p_table, v_folder, v_folder, v_link_contact);
  ELSE
    EXECUTE format('CREATE POLICY tarvix_folders ON %s AS RESTRICTIVE FOR ALL TO tarvix_user USING (%s) '
                   'WITH CHECK (%s)', p_table, v_contact, v_written);
  END IF;
  IF NOT EXISTS (SELECT 1 FROM pg_policy p WHERE p.polrelid = p_table AND p.polpermissive) THEN
    EXECUTE format('CREATE POLICY tarvix_rows ON %s FOR ALL TO tarvix_user USING (true)', p_table);
  END IF;
END
$$;

-- The rights of a page on its table (p_id_page -1: the contact history,
-- whose rows are dated in p_date_column "date"): the row trigger
-- tarvix_page_row_check on rows added and removed, the statement trigger
-- tarvix_page_update_check on rows changed, and the read-only contacts'
-- triggers, besides the row security of contacts' rows.
CREATE OR REPLACE FUNCTION tarvix_secure_page_table(p_table regclass, p_id_page integer,
    p_date_column text DEFAULT 'daterecord') RETURNS void
LANGUAGE plpgsql SET search_path = public, pg_temp AS $$
BEGIN
  PERFORM tarvix_secure_contact_table(p_table);
  PERFORM tarvix_readonly_contact_table(p_table);
  EXECUTE format('DROP TRIGGER IF EXISTS tarvix_page_rights ON %s', p_table);
  EXECUTE format('DROP TRIGGER IF EXISTS tarvix_page_rights_update ON %s', p_table);
  EXECUTE format('CREATE TRIGGER tarvix_page_rights BEFORE INSERT OR DELETE ON %s '
                 'FOR EACH ROW EXECUTE FUNCTION tarvix_page_row_check(%L, %L)', p_table, p_id_page, p_date_column);
  EXECUTE format('CREATE TRIGGER tarvix_page_rights_update AFTER UPDATE ON %s '
                 'REFERENCING OLD TABLE AS tarvix_old_rows '
                 'FOR EACH STATEMENT EXECUTE FUNCTION tarvix_page_update_check(%L, %L)',
                 p_table, p_id_page, p_date_column);
END
$$;
