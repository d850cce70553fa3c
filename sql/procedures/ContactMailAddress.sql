SELECT tarvix_drop_routine('ContactMailAddress');
-- The single addresses of the contacts' e-mail field (the POST_FIELD column),
-- kept beside the contacts so that the mail views find a letter's contacts
-- through an index instead of splitting every contact's address list on
-- each call. One row per contact and address: the parts of the field split
-- at ",", each trimmed and in lower case (empty parts and "-" hold nothing),
-- and, for a list of several, the whole text so (whole = 1). Kept by the
-- triggers below on every change of the contacts or of POST_FIELD, and made
-- afresh whenever this file is installed. The row security of the table
-- (that of every table of contacts' rows) hides the addresses of the
-- contacts the user may not see, so such a contact gives no match.
-- in_folder: the contact is linked to some folder (kept by the triggers of
-- linksTreeContacts below), so that the row security tells a contact in no
-- folder, whom everybody sees, from one whose folders are all closed to the
-- user by the links he sees alone, with no question per row to a routine
-- with the owner's rights. It tells him nothing he does not see: a contact
-- of his in a folder has a link he sees.
CREATE TABLE IF NOT EXISTS contact_mail_address (
  id_contacts integer NOT NULL,
  address varchar(4000) COLLATE "C" NOT NULL,
  whole smallint NOT NULL DEFAULT 0
);
ALTER TABLE contact_mail_address ADD COLUMN IF NOT EXISTS in_folder boolean NOT NULL DEFAULT false;
CREATE INDEX IF NOT EXISTS contact_mail_address_address ON contact_mail_address (address);
CREATE INDEX IF NOT EXISTS contact_mail_address_contact ON contact_mail_address (id_contacts);

-- The addresses of one e-mail field value, as the table keeps them.
CREATE FUNCTION tarvix_mail_addresses(p_list text) RETURNS TABLE (address text, whole smallint)
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$
  SELECT DISTINCT trim(a), 0::smallint FROM unnest(string_to_array(lower(p_list), ',')) a
   WHERE trim(a) NOT IN ('', '-')
  UNION ALL
  SELECT lower(trim(p_list)), 1::smallint WHERE p_list LIKE '%,%' AND lower(trim(p_list)) NOT IN ('', '-')
$$;

-- The Contacts column holding the addresses (lower case), null when
-- POST_FIELD names none or a column Contacts does not have.
CREATE FUNCTION tarvix_mail_field() RETURNS text
LANGUAGE sql STABLE AS $$
  SELECT f.field FROM (SELECT lower(trim(pf.Field)) AS field FROM POST_FIELD pf LIMIT 1) f
   WHERE EXISTS (SELECT 1 FROM pg_attribute a WHERE a.attrelid = 'contacts'::regclass AND a.attname = f.field
                   AND a.attnum > 0 AND NOT a.attisdropped)
$$;

-- Every contact's addresses made afresh (the e-mail field changed, or the
-- table is installed).
CREATE FUNCTION ContactMailAddressRefill() RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_field text := tarvix_mail_field();
BEGIN
  DELETE FROM contact_mail_address;
  IF v_field IS NOT NULL THEN
    EXECUTE format('INSERT INTO contact_mail_address (id_contacts, address, whole, in_folder) '
                   'SELECT k.id_contacts, a.address, a.whole, '
                   '       EXISTS (SELECT 1 FROM linksTreeContacts l WHERE l.id_contacts = k.id_contacts) '
                   '  FROM Contacts k, tarvix_mail_addresses(k.%I::text) a',
                   v_field);
  END IF;
END
$$;

-- Statement triggers of Contacts and POST_FIELD: the addresses of the rows
-- written (of an update only the rows whose e-mail field changed), or all of
-- them when POST_FIELD changed or Contacts was emptied. Whether a written
-- contact is in a folder is asked of the contact's links (OFFSET 0 keeps
-- the question per row): a card's save of one address costs its own links,
-- not a pass over the links of every contact.
CREATE FUNCTION ContactMailAddressSync() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_field text;
BEGIN
  IF TG_TABLE_NAME <> 'contacts' THEN
    PERFORM ContactMailAddressRefill();
    RETURN NULL;
  END IF;
  IF TG_OP = 'TRUNCATE' THEN
    DELETE FROM contact_mail_address;
    RETURN NULL;
  END IF;
  IF TG_OP = 'DELETE' THEN
    DELETE FROM contact_mail_address m USING contact_mail_old o WHERE m.id_contacts = o.id_contacts;
    RETURN NULL;
  END IF;
  v_field := tarvix_mail_field();
  IF v_field IS NULL THEN
    RETURN NULL;
  END IF;
  IF TG_OP = 'UPDATE' THEN
    EXECUTE format('DELETE FROM contact_mail_address m USING contact_mail_old o '
                   'LEFT JOIN contact_mail_new n ON n.id_contacts = o.id_contacts '
                   'WHERE m.id_contacts = o.id_contacts '
                   '  AND (n.id_contacts IS NULL OR o.%1$I::text IS DISTINCT FROM n.%1$I::text)', v_field);
    EXECUTE format('INSERT INTO contact_mail_address (id_contacts, address, whole, in_folder) '
                   'SELECT n.id_contacts, a.address, a.whole, '
                   '       EXISTS (SELECT 1 FROM linksTreeContacts l WHERE l.id_contacts = n.id_contacts OFFSET 0) '
                   '  FROM contact_mail_new n '
                   'LEFT JOIN contact_mail_old o ON o.id_contacts = n.id_contacts '
                   'CROSS JOIN LATERAL tarvix_mail_addresses(n.%1$I::text) a '
                   'WHERE o.id_contacts IS NULL OR o.%1$I::text IS DISTINCT FROM n.%1$I::text', v_field);
    RETURN NULL;
  END IF;
  EXECUTE format('INSERT INTO contact_mail_address (id_contacts, address, whole, in_folder) '
                 'SELECT n.id_contacts, a.address, a.whole, '
                 '       EXISTS (SELECT 1 FROM linksTreeContacts l WHERE l.id_contacts = n.id_contacts OFFSET 0) '
                 '  FROM contact_mail_new n, tarvix_mail_addresses(n.%I::text) a',
                 v_field);
  RETURN NULL;
END
$$;

CREATE TRIGGER contact_mail_address_insert AFTER INSERT ON Contacts
  REFERENCING NEW TABLE AS contact_mail_new FOR EACH STATEMENT EXECUTE FUNCTION ContactMailAddressSync();
CREATE TRIGGER contact_mail_address_update AFTER UPDATE ON Contacts
  REFERENCING OLD TABLE AS contact_mail_old NEW TABLE AS contact_mail_new
  FOR EACH STATEMENT EXECUTE FUNCTION ContactMailAddressSync();
CREATE TRIGGER contact_mail_address_delete AFTER DELETE ON Contacts
  REFERENCING OLD TABLE AS contact_mail_old FOR EACH STATEMENT EXECUTE FUNCTION ContactMailAddressSync();
CREATE TRIGGER contact_mail_address_truncate AFTER TRUNCATE ON Contacts
  FOR EACH STATEMENT EXECUTE FUNCTION ContactMailAddressSync();
CREATE TRIGGER contact_mail_address_field AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE ON POST_FIELD
  FOR EACH STATEMENT EXECUTE FUNCTION ContactMailAddressSync();

-- Statement triggers of linksTreeContacts: the addresses of the contacts
-- linked or unlinked get in_folder anew, where it changes.
CREATE FUNCTION ContactMailAddressFolders() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  IF TG_OP = 'TRUNCATE' THEN
    UPDATE contact_mail_address SET in_folder = false WHERE in_folder;
    RETURN NULL;
  END IF;
  IF TG_OP IN ('INSERT', 'UPDATE') THEN
    UPDATE contact_mail_address m SET in_folder = true
     WHERE NOT m.in_folder AND m.id_contacts IN (SELECT n.id_contacts FROM contact_folder_new n);
  END IF;
  IF TG_OP IN ('DELETE', 'UPDATE') THEN
    UPDATE contact_mail_address m SET in_folder = false
     WHERE m.in_folder AND m.id_contacts IN (SELECT o.id_contacts FROM contact_folder_old o)
       AND NOT EXISTS (SELECT 1 FROM linksTreeContacts l WHERE l.id_contacts = m.id_contacts);
  END IF;
  RETURN NULL;
END
$$;

CREATE TRIGGER contact_mail_address_linked AFTER INSERT ON linksTreeContacts
  REFERENCING NEW TABLE AS contact_folder_new FOR EACH STATEMENT EXECUTE FUNCTION ContactMailAddressFolders();
CREATE TRIGGER contact_mail_address_relinked AFTER UPDATE ON linksTreeContacts
  REFERENCING OLD TABLE AS contact_folder_old NEW TABLE AS contact_folder_new
  FOR EACH STATEMENT EXECUTE FUNCTION ContactMailAddressFolders();
CREATE TRIGGER contact_mail_address_unlinked AFTER DELETE ON linksTreeContacts
  REFERENCING OLD TABLE AS contact_folder_old FOR EACH STATEMENT EXECUTE FUNCTION ContactMailAddressFolders();
CREATE TRIGGER contact_mail_address_unlinked_all AFTER TRUNCATE ON linksTreeContacts
  FOR EACH STATEMENT EXECUTE FUNCTION ContactMailAddressFolders();

SELECT ContactMailAddressRefill();
