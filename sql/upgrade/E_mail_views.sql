-- The mail store's letters in the order of their dates (newest first when
-- read backwards), as the unsorted-mail views show a period of them.
-- step E269
CREATE INDEX IF NOT EXISTS post_pop3_date ON POST_POP3 (FromDateCreate, id);

-- Each letter's sender and addressee as the mail views compare them with the
-- contacts' addresses (lower(trim()) under the database's case rules, kept
-- in the byte order of the addresses' index), made by the server whenever a
-- letter is written instead of for every letter each time a view is read.
-- step E277
ALTER TABLE POST_POP3 ADD COLUMN IF NOT EXISTS from_key text COLLATE "C" GENERATED ALWAYS AS (lower(btrim(coalesce("from", '')))) STORED, ADD COLUMN IF NOT EXISTS to_key text COLLATE "C" GENERATED ALWAYS AS (lower(btrim(coalesce("to", '')))) STORED;
