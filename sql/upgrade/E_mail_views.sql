-- The mail store's letters in the order of their dates (newest first when
-- read backwards), as the unsorted-mail views show a period of them.
-- step E269
CREATE INDEX IF NOT EXISTS post_pop3_date ON POST_POP3 (FromDateCreate, id);
