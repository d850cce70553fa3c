-- Whether a letter's sender and addressee are addresses of a contact, kept
-- with the letter (whatever the reader's rights): the unsorted view then
-- reads only the letters of no contact, through an index of their own, and
-- the mail store's row rule asks nothing of a side that no contact has.
-- Kept by the triggers of LetterContactLinks.sql.
-- step E601
ALTER TABLE POST_POP3 ADD COLUMN IF NOT EXISTS from_contact boolean NOT NULL DEFAULT false, ADD COLUMN IF NOT EXISTS to_contact boolean NOT NULL DEFAULT false;
-- step E603
UPDATE POST_POP3 p SET from_contact = EXISTS (SELECT 1 FROM contact_mail_address a WHERE a.address = p.from_key), to_contact = EXISTS (SELECT 1 FROM contact_mail_address a WHERE a.address = p.to_key) WHERE p.from_contact IS DISTINCT FROM EXISTS (SELECT 1 FROM contact_mail_address a WHERE a.address = p.from_key) OR p.to_contact IS DISTINCT FROM EXISTS (SELECT 1 FROM contact_mail_address a WHERE a.address = p.to_key);
CREATE INDEX IF NOT EXISTS post_pop3_unsorted ON POST_POP3 (FromDateCreate, id) WHERE NOT from_contact AND NOT to_contact AND guid IS NOT NULL;
-- step E744
CREATE INDEX IF NOT EXISTS post_pop3_user_contacts ON POST_POP3 (id_user, FromDateCreate, id) WHERE (from_contact OR to_contact) AND guid IS NOT NULL;
