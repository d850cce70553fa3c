-- The attachments of harvested letters, found by their letter (the mail
-- history marks the filed letters that have any).
-- step E587
CREATE INDEX IF NOT EXISTS post_attachment_letter ON POST_ATTACHMENT (id_postdatabase);
