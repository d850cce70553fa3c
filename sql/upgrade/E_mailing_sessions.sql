-- The addresses of a mailing session are found by their session: the
-- results window counts them, and a session's addresses are added only
-- while it has none.
-- step E570
CREATE INDEX IF NOT EXISTS jopostfiltersession_session ON joPostFilterSession (id_session);

-- A mailing's latest letter is found by its mailing: a start of it by name
-- asks first when it went out a short while ago.
-- step E756
CREATE INDEX IF NOT EXISTS jopostcontacts_task ON joPostContacts (Id_shedulerTask, curdate);
