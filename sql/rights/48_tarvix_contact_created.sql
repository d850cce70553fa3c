-- Every new contact has its "CREATE CONTACT" row in the change journal,
-- whichever way it was made: a new contact of the card or the folder, many
-- at once, a copy, an import from a workbook, a text or MySQL, the 1C
-- transfer. One row per new contact, once per statement over its new rows
-- (trigger tarvix_contact_created), for the CRM user of the connection. A
-- connection that has not signed in as a CRM user writes a row only where it
-- administers the CRM and names the user it acts for in this transaction's
-- setting tarvix.contact_author (as the new-contact routines do for the
-- user they are given); otherwise (upgrades, restores, the configuration
-- transfer copying whole databases with their journals) it writes none.
CREATE OR REPLACE FUNCTION tarvix_contact_created() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_user integer := CurrentCrmUser();
  v_now timestamp := getdate();
BEGIN
  IF v_user IS NULL THEN
    IF NOT CrmAdministrator() THEN
      RETURN NULL;
    END IF;
    v_user := nullif(current_setting('tarvix.contact_author', true), '')::integer;
    IF v_user IS NULL THEN
      RETURN NULL;
    END IF;
  END IF;
  INSERT INTO Shadowing_Contacts (Field, "user", NewValue, id_contacts, "date")
    SELECT 'id_contacts', v_user, 'CREATE CONTACT', n.id_contacts, v_now
      FROM tarvix_created_contacts n ORDER BY n.id_contacts;
  RETURN NULL;
END
$$;

DO $created$
BEGIN
  IF to_regclass('contacts') IS NOT NULL AND to_regclass('shadowing_contacts') IS NOT NULL THEN
    DROP TRIGGER IF EXISTS tarvix_contact_created ON contacts;
    CREATE TRIGGER tarvix_contact_created AFTER INSERT ON contacts REFERENCING NEW TABLE AS tarvix_created_contacts
      FOR EACH STATEMENT EXECUTE FUNCTION tarvix_contact_created();
  END IF;
END
$created$;
