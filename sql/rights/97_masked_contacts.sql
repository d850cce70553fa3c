-- Hidden contact fields hold in the database: ordinary users reach Contacts
-- only through the view tarvix_masked.contacts (tarvix_contacts_view_build),
-- which their connections find first; the table is closed to them. The
-- owner's logins keep the table. Running this again changes nothing.
DO $masked$
BEGIN
  IF to_regnamespace('tarvix_masked') IS NULL THEN
    CREATE SCHEMA tarvix_masked;
  END IF;
  ALTER SCHEMA tarvix_masked OWNER TO tarvix_owner;
  REVOKE ALL ON SCHEMA tarvix_masked FROM PUBLIC;
  GRANT USAGE ON SCHEMA tarvix_masked TO tarvix_user;
  REVOKE ALL ON public.Contacts FROM tarvix_user;
  PERFORM tarvix_contacts_view_build();
  -- The change journal of contacts keeps the values of the hidden fields
  -- out of sight as well.
  IF to_regclass('shadowing_contacts') IS NOT NULL THEN
    DROP POLICY IF EXISTS tarvix_hidden_fields ON Shadowing_Contacts;
    CREATE POLICY tarvix_hidden_fields ON Shadowing_Contacts AS RESTRICTIVE FOR SELECT TO tarvix_user
      USING (NOT coalesce(lower(btrim(Field)) = ANY (coalesce((SELECT tarvix_hidden_columns()), '{}'::text[])), false));
  END IF;
  -- The index of the contacts' e-mail addresses: an ordinary user reads no
  -- address while the e-mail field is hidden from him (the mail views then
  -- match his letters to no contact, as the masked field gives them nothing
  -- to match), and writes none: the triggers of Contacts keep it.
  IF to_regclass('contact_mail_address') IS NOT NULL THEN
    REVOKE INSERT, UPDATE, DELETE, TRUNCATE ON contact_mail_address FROM tarvix_user;
    DROP POLICY IF EXISTS tarvix_hidden_fields ON contact_mail_address;
    CREATE POLICY tarvix_hidden_fields ON contact_mail_address AS RESTRICTIVE FOR SELECT TO tarvix_user
      USING (NOT (SELECT tarvix_mail_field_hidden()));
  END IF;

  -- Changes of the table's columns outside the routines: only a superuser
  -- may set the hooks up; without them those routines alone keep the view.
  IF (SELECT r.rolsuper FROM pg_roles r WHERE r.rolname = current_user) THEN
    DROP EVENT TRIGGER IF EXISTS tarvix_contacts_ddl_start;
    DROP EVENT TRIGGER IF EXISTS tarvix_contacts_ddl_end;
    CREATE EVENT TRIGGER tarvix_contacts_ddl_start ON ddl_command_start WHEN TAG IN ('ALTER TABLE')
      EXECUTE FUNCTION tarvix_contacts_ddl_start();
    CREATE EVENT TRIGGER tarvix_contacts_ddl_end ON ddl_command_end WHEN TAG IN ('ALTER TABLE')
      EXECUTE FUNCTION tarvix_contacts_ddl_end();
  END IF;
END
$masked$;
