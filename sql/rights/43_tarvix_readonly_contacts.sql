-- The folders read only for the CRM user of this connection: every one of
-- his roles has a row for the folder, allowing it and marking it read only.
-- None for an administrator or a connection that has not logged in.
CREATE OR REPLACE FUNCTION tarvix_readonly_folders() RETURNS integer[]
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT coalesce(array_agg(f.id_tree ORDER BY f.id_tree), '{}')
    FROM (SELECT td.id_tree
            FROM tTreeDen td JOIN tUserRole ur ON ur.id_role = td.id_role AND ur.id_user = CurrentCrmUser()
           WHERE NOT CrmAdministrator()
           GROUP BY td.id_tree
          HAVING min(coalesce(td.Den, 0)) = 1 AND min(coalesce(td.ReadOnly, 0)) = 1) f
$$;

-- Whether one of the contacts is read only for the CRM user of this
-- connection, as the main window decides it: the contact lies in at least
-- one folder he may only read (tarvix_readonly_folders) and in no other
-- folder he may see. Never for an administrator, nor for a contact in no
-- folder. One look at his folder rights when he has no read-only folder
-- (the usual case), else one look at the contacts' links.
CREATE OR REPLACE FUNCTION tarvix_readonly_among(p_ids bigint[]) RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_ro integer[];
  v_denied integer[];
BEGIN
  IF coalesce(cardinality(p_ids), 0) = 0 THEN
    RETURN false;
  END IF;
  v_ro := tarvix_readonly_folders();
  IF cardinality(v_ro) = 0 THEN
    RETURN false;
  END IF;
  v_denied := tarvix_denied_folders();
  RETURN EXISTS (SELECT 1 FROM linksTreeContacts l
                  WHERE l.id_contacts IN (SELECT unnest(p_ids))
                  GROUP BY l.id_contacts
                 HAVING bool_or(coalesce(l.id_tree = ANY (v_ro), false))
                    AND bool_and(coalesce(l.id_tree = ANY (v_ro) OR l.id_tree = ANY (v_denied), false)));
END
$$;

-- The statement triggers of the contact's own tables (the contact, its
-- values, pages, history and relations): rows of a read-only contact
-- (tarvix_readonly_among) are neither added, changed nor removed; rows
-- of a contact that is gone go with it. One look per statement; a user
-- without read-only folders (the usual case) has nothing to look at, and the
-- rows of the statement are not read. The user gets the read-only card's
-- words.
CREATE OR REPLACE FUNCTION tarvix_readonly_rows_check() RETURNS trigger
LANGUAGE plpgsql SET search_path = tarvix_masked, public, pg_temp AS $$
DECLARE
  v_ids bigint[];
BEGIN
  -- A statement that changed no row asks nothing (the upgrade of a database
  -- from before the sign-in's session table runs such statements).
  IF TG_OP = 'DELETE' THEN
    IF NOT EXISTS (SELECT 1 FROM tarvix_old_rows) THEN
      RETURN NULL;
    END IF;
  ELSIF NOT EXISTS (SELECT 1 FROM tarvix_new_rows) THEN
    RETURN NULL;
  END IF;
  IF cardinality(tarvix_readonly_folders()) = 0 THEN
    RETURN NULL;
  END IF;
  IF TG_OP = 'INSERT' THEN
    SELECT array_agg(DISTINCT n.id_contacts) INTO v_ids FROM tarvix_new_rows n;
  ELSIF TG_OP = 'UPDATE' THEN
    SELECT array_agg(DISTINCT x.id) INTO v_ids
      FROM (SELECT o.id_contacts AS id FROM tarvix_old_rows o UNION SELECT n.id_contacts FROM tarvix_new_rows n) x;
  ELSIF TG_TABLE_NAME = 'contacts' THEN
    SELECT array_agg(DISTINCT o.id_contacts) INTO v_ids FROM tarvix_old_rows o;
  ELSE
    SELECT array_agg(DISTINCT o.id_contacts) INTO v_ids FROM tarvix_old_rows o
     WHERE EXISTS (SELECT 1 FROM Contacts k WHERE k.id_contacts = o.id_contacts);
  END IF;
  IF tarvix_readonly_among(v_ids) THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'Контакт только для чтения.';
  END IF;
  RETURN NULL;
END
$$;

-- The statement triggers of the folder links: no link of a read-only
-- contact is added, changed or removed, and no link is added to, moved into
-- or out of, or removed from a read-only folder. A contact is judged by the
-- links it had before the statement; links of a contact that is gone go
-- with it. Nothing to look at for a user without read-only folders.
CREATE OR REPLACE FUNCTION tarvix_readonly_links_check() RETURNS trigger
LANGUAGE plpgsql SET search_path = tarvix_masked, public, pg_temp AS $$
DECLARE
  v_ro integer[] := tarvix_readonly_folders();
  v_denied integer[];
  v_new_keys bigint[] := '{}';        -- links of the statement, not there before it
  v_old_contacts bigint[] := '{}';    -- links there before it, gone or changed now
  v_old_trees integer[] := '{}';
  v_contacts bigint[];                -- the contacts whose links it touches
  v_trees integer[];                  -- the folders whose links it touches
  v_refused boolean;
BEGIN
  IF cardinality(v_ro) = 0 THEN
    RETURN NULL;
  END IF;
  IF TG_OP = 'INSERT' THEN
    SELECT coalesce(array_agg(n.id_key), '{}'), array_agg(n.id_contacts), array_agg(n.id_tree)
      INTO v_new_keys, v_contacts, v_trees FROM tarvix_new_rows n;
  ELSIF TG_OP = 'UPDATE' THEN
    SELECT coalesce(array_agg(n.id_key), '{}'), coalesce(array_agg(o.id_contacts), '{}'),
           coalesce(array_agg(o.id_tree), '{}'), array_agg(n.id_contacts) || array_agg(o.id_contacts),
           array_agg(n.id_tree) || array_agg(o.id_tree)
      INTO v_new_keys, v_old_contacts, v_old_trees, v_contacts, v_trees
      FROM tarvix_new_rows n JOIN tarvix_old_rows o USING (id_key)
     WHERE n.id_tree IS DISTINCT FROM o.id_tree OR n.id_contacts IS DISTINCT FROM o.id_contacts;
  ELSE
    SELECT coalesce(array_agg(o.id_contacts), '{}'), coalesce(array_agg(o.id_tree), '{}')
      INTO v_old_contacts, v_old_trees
      FROM tarvix_old_rows o
     WHERE EXISTS (SELECT 1 FROM Contacts k WHERE k.id_contacts = o.id_contacts);
    v_contacts := v_old_contacts;
    v_trees := v_old_trees;
  END IF;
  IF v_contacts IS NULL THEN
    RETURN NULL;
  END IF;
  IF v_trees && v_ro THEN
    v_refused := true;     -- a read-only folder's links change
  ELSE
    -- A contact that was read only, by the links it had before.
    v_denied := tarvix_denied_folders();
    SELECT EXISTS (SELECT 1
                     FROM (SELECT l.id_contacts::bigint AS id_contacts, l.id_tree
                             FROM linksTreeContacts l
                            WHERE l.id_contacts IN (SELECT unnest(v_contacts))
                              AND l.id_key NOT IN (SELECT unnest(v_new_keys))
                           UNION ALL
                           SELECT c, t FROM unnest(v_old_contacts, v_old_trees) AS x(c, t)) b
                    GROUP BY b.id_contacts
                   HAVING bool_or(coalesce(b.id_tree = ANY (v_ro), false))
                      AND bool_and(coalesce(b.id_tree = ANY (v_ro) OR b.id_tree = ANY (v_denied), false)))
      INTO v_refused;
  END IF;
  IF v_refused THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'Контакт только для чтения.';
  END IF;
  RETURN NULL;
END
$$;

-- Puts the read-only rights of contacts on a table of theirs: three
-- statement triggers, those of the folder links or those of the contact's
-- other rows. Run by the installer and by the routine that makes a page's
-- table.
CREATE OR REPLACE FUNCTION tarvix_readonly_contact_table(p_table regclass) RETURNS void
LANGUAGE plpgsql SET search_path = public, pg_temp AS $$
DECLARE
  op text;
  v_check text := CASE WHEN p_table = 'linkstreecontacts'::regclass THEN 'tarvix_readonly_links_check'
                        ELSE 'tarvix_readonly_rows_check' END;
BEGIN
  FOREACH op IN ARRAY ARRAY['insert', 'update', 'delete'] LOOP
    EXECUTE format('DROP TRIGGER IF EXISTS %I ON %s', 'tarvix_readonly_' || op, p_table);
  END LOOP;
  EXECUTE format('CREATE TRIGGER tarvix_readonly_insert AFTER INSERT ON %s REFERENCING NEW TABLE AS tarvix_new_rows '
                 'FOR EACH STATEMENT EXECUTE FUNCTION %I()', p_table, v_check);
  EXECUTE format('CREATE TRIGGER tarvix_readonly_update AFTER UPDATE ON %s '
                 'REFERENCING OLD TABLE AS tarvix_old_rows NEW TABLE AS tarvix_new_rows '
                 'FOR EACH STATEMENT EXECUTE FUNCTION %I()', p_table, v_check);
  EXECUTE format('CREATE TRIGGER tarvix_readonly_delete AFTER DELETE ON %s REFERENCING OLD TABLE AS tarvix_old_rows '
                 'FOR EACH STATEMENT EXECUTE FUNCTION %I()', p_table, v_check);
END
$$;
