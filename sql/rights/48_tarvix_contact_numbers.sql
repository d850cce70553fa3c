-- The numbers of new contacts: a login of the user role writes a contact
-- either with the next number of the sequence or with the numbers right
-- after the largest one ever given, as the client's commands do (a new
-- contact, many at once, a copy, an import: greatest(largest number,
-- sequence) + 1 and on, one per row). A number further on is refused, so
-- that nobody can take the largest number there is and leave the others
-- unable to add contacts. Checked once per statement over its new rows
-- (trigger tarvix_contact_numbers), with the owner's rights so that hidden
-- contacts count too. CRM administrators and logins of the owner role (the
-- configuration transfer copies whole databases) keep their numbers.
CREATE OR REPLACE FUNCTION tarvix_contact_numbers() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_count bigint;
  v_low bigint;
  v_top bigint;
  v_before bigint;
  v_seq constant text := pg_get_serial_sequence('public.contacts', 'id_contacts');
BEGIN
  IF pg_has_role(session_user, 'tarvix_owner', 'MEMBER') OR CrmAdministrator() THEN
    RETURN NULL;
  END IF;
  SELECT count(*), min(n.id_contacts), max(n.id_contacts) INTO v_count, v_low, v_top FROM tarvix_new_contacts n;
  IF v_count = 0 THEN
    RETURN NULL;
  END IF;
  -- The largest number before the new ones (through the key's index).
  SELECT max(k.id_contacts) INTO v_before FROM Contacts k WHERE k.id_contacts < v_low;
  v_before := greatest(coalesce(v_before, 0), coalesce(pg_sequence_last_value(v_seq::regclass), 0));
  IF v_top > v_before + v_count THEN
    RAISE EXCEPTION USING ERRCODE = '42501',
      MESSAGE = format('Недостаточно прав: номер контакта %s не следует за последним выданным (%s).', v_top, v_before);
  END IF;
  RETURN NULL;
END
$$;

DO $numbers$
BEGIN
  IF to_regclass('contacts') IS NOT NULL THEN
    DROP TRIGGER IF EXISTS tarvix_contact_numbers ON contacts;
    CREATE TRIGGER tarvix_contact_numbers AFTER INSERT ON contacts REFERENCING NEW TABLE AS tarvix_new_contacts
      FOR EACH STATEMENT EXECUTE FUNCTION tarvix_contact_numbers();
  END IF;
END
$numbers$;
