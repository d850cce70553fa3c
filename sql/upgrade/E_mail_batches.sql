-- A draft's subject of any length is kept whole, as a sent letter's is.
-- step E542
ALTER TABLE POST_DRAFT ALTER COLUMN Subject TYPE varchar;
