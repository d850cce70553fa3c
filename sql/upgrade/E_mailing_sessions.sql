-- The addresses of a mailing session are found by their session: the
-- results window counts them, and a session's addresses are added only
-- while it has none.
-- step E570
CREATE INDEX IF NOT EXISTS jopostfiltersession_session ON joPostFilterSession (id_session);
