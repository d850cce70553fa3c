-- Sent letters and the mail history of a contact: the history finds a
-- contact's letters by their blank-free, lower-case addresses.
-- step E9
CREATE INDEX IF NOT EXISTS post_pop3_from_address ON POST_POP3 (lower(replace(coalesce("from", ''), ' ', '')));
CREATE INDEX IF NOT EXISTS post_pop3_to_address ON POST_POP3 (lower(replace(coalesce("to", ''), ' ', '')));
CREATE INDEX IF NOT EXISTS post_pop3_to_more_address ON POST_POP3_TO (lower(replace(coalesce("to", ''), ' ', '')));
CREATE INDEX IF NOT EXISTS post_pop3_to_post ON POST_POP3_TO (id_post);
CREATE INDEX IF NOT EXISTS post_pop3_attachment_letter ON POST_POP3_ATTACHMENT (ID_POSTDATABASE);
CREATE INDEX IF NOT EXISTS post_pop3_read_guid ON POST_POP3_READ (guid, id_user);
CREATE INDEX IF NOT EXISTS post_database_contact ON POST_DATABASE (id_contacts, id_user);
CREATE INDEX IF NOT EXISTS outbox_history_contact ON OUTBOX_history (id_contacts, id_user);
-- step E759
CREATE INDEX IF NOT EXISTS post_database_user_minute ON POST_DATABASE (id_user, date_trunc('minute', FromDateCreate));
