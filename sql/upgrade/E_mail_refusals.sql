-- The SMTP reply code with which a server refused a mailing's letter: a
-- refusal for good (5xx) is not tried again by the resend. 553 also marks an
-- address that was never sent because it holds a line break or NUL.
-- step E765
ALTER TABLE joPostContacts ADD COLUMN IF NOT EXISTS ReplyCode integer;
