SELECT tarvix_drop_routine('LetterContactLinks');
-- Whether some contact, hidden or not, has the address (a letter's key, as
-- from_key keeps it). Asked by the triggers below only: the user role may
-- not call it, since it would tell of the addresses of hidden contacts. The
-- flags it sets are no more than what the row rules of the store already
-- know of a letter the user reads.
CREATE FUNCTION tarvix_mail_address_known(p_key text) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT EXISTS (SELECT 1 FROM contact_mail_address a WHERE a.address = (p_key COLLATE "C"))
$$;

-- A letter written: its flags made from its addresses (the keys from_key
-- and to_key hold, which the server makes only after this trigger). Any
-- value written to the flags themselves is replaced.
CREATE FUNCTION LetterContactLinksRow() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  NEW.from_contact := tarvix_mail_address_known(lower(btrim(coalesce(NEW."from", ''))));
  NEW.to_contact := tarvix_mail_address_known(lower(btrim(coalesce(NEW."to", ''))));
  RETURN NEW;
END
$$;

-- Addresses of contacts added or removed: the letters of those addresses
-- have their flags made again (by the row trigger above), where they change.
CREATE FUNCTION LetterContactLinksSync() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  UPDATE post_pop3 p SET from_contact = p.from_contact
   WHERE ((lower(btrim(coalesce(p."from", ''))) COLLATE "C") IN (SELECT c.address FROM mail_address_changed c)
          OR (lower(btrim(coalesce(p."to", ''))) COLLATE "C") IN (SELECT c.address FROM mail_address_changed c))
     AND (p.from_contact IS DISTINCT FROM tarvix_mail_address_known(p.from_key)
          OR p.to_contact IS DISTINCT FROM tarvix_mail_address_known(p.to_key));
  RETURN NULL;
END
$$;

CREATE TRIGGER letter_contact_links BEFORE INSERT OR UPDATE ON post_pop3
  FOR EACH ROW EXECUTE FUNCTION LetterContactLinksRow();
CREATE TRIGGER letter_contact_links_added AFTER INSERT ON contact_mail_address
  REFERENCING NEW TABLE AS mail_address_changed FOR EACH STATEMENT EXECUTE FUNCTION LetterContactLinksSync();
CREATE TRIGGER letter_contact_links_removed AFTER DELETE ON contact_mail_address
  REFERENCING OLD TABLE AS mail_address_changed FOR EACH STATEMENT EXECUTE FUNCTION LetterContactLinksSync();
