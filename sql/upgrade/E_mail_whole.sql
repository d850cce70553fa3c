-- A letter's Message-ID is kept whole, so that a long one is compared as it
-- was written; its look-up goes through a digest of the value (an index row
-- cannot hold a value of any length).
-- step E390
DROP INDEX IF EXISTS post_pop3_messageid_key;
ALTER TABLE POST_POP3 ALTER COLUMN MessageId TYPE varchar;
CREATE INDEX IF NOT EXISTS post_pop3_messageid_digest ON POST_POP3 (md5(lower(trim(coalesce(MessageId, '0')))));

-- A subject of any length is kept whole in the store, in the harvested
-- letters and in the mailing letters.
-- step E391
ALTER TABLE POST_POP3 ALTER COLUMN Subject TYPE varchar;
ALTER TABLE POST_DATABASE ALTER COLUMN Subject TYPE varchar;
ALTER TABLE OUTBOX ALTER COLUMN Subject TYPE varchar;
