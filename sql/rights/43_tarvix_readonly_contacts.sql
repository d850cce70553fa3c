-- Whether a contact is read only for the CRM user of this connection, as the
-- main window decides it: the contact lies in at least one folder he may
-- only read (every one of his roles has a row for the folder, allowing it
-- and marking it read only) and in no other folder he may see. Never for an
-- administrator, nor for a contact in no folder. The folders he may not see
-- (tarvix_denied_folders) are computed only for a contact that has a
-- read-only folder.
CREATE OR REPLACE FUNCTION tarvix_contact_readonly(p_id_contacts bigint) RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_user integer := CurrentCrmUser();
  v_readonly integer[];
  v_other integer[];
BEGIN
  IF p_id_contacts IS NULL OR v_user IS NULL OR CrmAdministrator() THEN
    RETURN false;
  END IF;
  SELECT array_agg(f.id_tree) FILTER (WHERE f.ro), array_agg(f.id_tree) FILTER (WHERE NOT f.ro)
    INTO v_readonly, v_other
    FROM (SELECT l.id_tree,
                 coalesce(count(td.id) > 0 AND min(coalesce(td.Den, 0)) = 1 AND min(coalesce(td.ReadOnly, 0)) = 1,
                          false) AS ro
            FROM linksTreeContacts l
            LEFT JOIN (tTreeDen td JOIN tUserRole ur ON ur.id_role = td.id_role AND ur.id_user = v_user)
                   ON td.id_tree = l.id_tree
           WHERE l.id_contacts = p_id_contacts
           GROUP BY l.id_tree) f;
  IF v_readonly IS NULL THEN
    RETURN false;
  END IF;
  RETURN v_other IS NULL OR v_other <@ tarvix_denied_folders();
END
$$;

-- Whether a folder is read only for the CRM user of this connection: every
-- one of his roles has a row for it marking it read only (and allowing it).
CREATE OR REPLACE FUNCTION tarvix_folder_readonly(p_id_tree integer) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT p_id_tree IS NOT NULL AND CurrentCrmUser() IS NOT NULL AND NOT CrmAdministrator()
     AND coalesce((SELECT min(coalesce(td.Den, 0)) = 1 AND min(coalesce(td.ReadOnly, 0)) = 1
                     FROM tTreeDen td JOIN tUserRole ur ON ur.id_role = td.id_role AND ur.id_user = CurrentCrmUser()
                    WHERE td.id_tree = p_id_tree
                   HAVING count(*) > 0), false)
$$;

-- Whether one of the contacts is read only for the CRM user of this
-- connection: one look at his folder rights when he has no read-only
-- folder (the usual case), else each contact in turn.
CREATE OR REPLACE FUNCTION tarvix_readonly_among(p_ids bigint[]) RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  IF CurrentCrmUser() IS NULL OR CrmAdministrator() OR cardinality(p_ids) IS NOT DISTINCT FROM 0
     OR NOT EXISTS (SELECT 1 FROM tTreeDen td JOIN tUserRole ur ON ur.id_role = td.id_role
                     WHERE ur.id_user = CurrentCrmUser() AND coalesce(td.ReadOnly, 0) = 1) THEN
    RETURN false;
  END IF;
  RETURN EXISTS (SELECT 1 FROM (SELECT DISTINCT i FROM unnest(p_ids) i WHERE i IS NOT NULL) c
                  WHERE tarvix_contact_readonly(c.i));
END
$$;

-- The statement triggers of the contact's own tables (the contact, its
-- values, pages, history and relations): rows of a read-only contact
-- (tarvix_contact_readonly) are neither added, changed nor removed; rows
-- of a contact that is gone go with it. One look per statement. The user
-- gets the read-only card's words.
CREATE OR REPLACE FUNCTION tarvix_readonly_rows_check() RETURNS trigger
LANGUAGE plpgsql SET search_path = public, pg_temp AS $$
DECLARE
  v_ids bigint[];
BEGIN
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

-- The row trigger of the folder links: no link of a read-only contact is
-- added, changed or removed, and no link is added to, moved into or out
-- of, or removed from a read-only folder. Links of a contact that is gone
-- go with it. Row by row, so that each link is judged by the links the
-- contact had before it.
CREATE OR REPLACE FUNCTION tarvix_readonly_link_check() RETURNS trigger
LANGUAGE plpgsql SET search_path = public, pg_temp AS $$
DECLARE
  v_refused boolean;
BEGIN
  IF TG_OP = 'DELETE' THEN
    IF NOT EXISTS (SELECT 1 FROM Contacts k WHERE k.id_contacts = OLD.id_contacts) THEN
      RETURN OLD;
    END IF;
    v_refused := tarvix_contact_readonly(OLD.id_contacts) OR tarvix_folder_readonly(OLD.id_tree);
  ELSIF TG_OP = 'INSERT' THEN
    v_refused := tarvix_contact_readonly(NEW.id_contacts) OR tarvix_folder_readonly(NEW.id_tree);
  ELSE
    v_refused := (NEW.id_tree IS DISTINCT FROM OLD.id_tree OR NEW.id_contacts IS DISTINCT FROM OLD.id_contacts)
                 AND (tarvix_contact_readonly(OLD.id_contacts) OR tarvix_contact_readonly(NEW.id_contacts)
                      OR tarvix_folder_readonly(OLD.id_tree) OR tarvix_folder_readonly(NEW.id_tree));
  END IF;
  IF v_refused THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'Контакт только для чтения.';
  END IF;
  IF TG_OP = 'DELETE' THEN
    RETURN OLD;
  END IF;
  RETURN NEW;
END
$$;

-- Puts the read-only rights of contacts on a table of theirs (the folder
-- links get the row trigger, the others the statement triggers). Run by
-- the installer and by the routine that makes a page's table.
CREATE OR REPLACE FUNCTION tarvix_readonly_contact_table(p_table regclass) RETURNS void
LANGUAGE plpgsql SET search_path = public, pg_temp AS $$
DECLARE
  op text;
BEGIN
  EXECUTE format('DROP TRIGGER IF EXISTS tarvix_readonly_links ON %s', p_table);
  FOREACH op IN ARRAY ARRAY['insert', 'update', 'delete'] LOOP
    EXECUTE format('DROP TRIGGER IF EXISTS %I ON %s', 'tarvix_readonly_' || op, p_table);
  END LOOP;
  IF p_table = 'linkstreecontacts'::regclass THEN
    EXECUTE format('CREATE TRIGGER tarvix_readonly_links BEFORE INSERT OR UPDATE OR DELETE ON %s '
                   'FOR EACH ROW EXECUTE FUNCTION tarvix_readonly_link_check()', p_table);
    RETURN;
  END IF;
  EXECUTE format('CREATE TRIGGER tarvix_readonly_insert AFTER INSERT ON %s REFERENCING NEW TABLE AS tarvix_new_rows '
                 'FOR EACH STATEMENT EXECUTE FUNCTION tarvix_readonly_rows_check()', p_table);
  EXECUTE format('CREATE TRIGGER tarvix_readonly_update AFTER UPDATE ON %s '
                 'REFERENCING OLD TABLE AS tarvix_old_rows NEW TABLE AS tarvix_new_rows '
                 'FOR EACH STATEMENT EXECUTE FUNCTION tarvix_readonly_rows_check()', p_table);
  EXECUTE format('CREATE TRIGGER tarvix_readonly_delete AFTER DELETE ON %s REFERENCING OLD TABLE AS tarvix_old_rows '
                 'FOR EACH STATEMENT EXECUTE FUNCTION tarvix_readonly_rows_check()', p_table);
END
$$;
