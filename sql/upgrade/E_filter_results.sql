-- A filter's stored result is read and replaced by its filter alone: with
-- many users' results in the table, each run reads only its own rows.
-- step E536
CREATE INDEX IF NOT EXISTS filters_result_filter ON FILTERS_RESULT (id_filters, id_contacts);
-- step E537
CREATE INDEX IF NOT EXISTS filters_contacts_filter ON filters_contacts (id_filters);
-- Each program's result of a filter is its own: the rows carry the key of
-- the session that wrote them (FilterResultSession), so that a run replaces
-- its own rows only and those of sessions that have ended can be found.
-- step E605
ALTER TABLE FILTERS_RESULT ADD COLUMN IF NOT EXISTS crm_session text;
-- step E606
CREATE INDEX IF NOT EXISTS filters_result_session ON FILTERS_RESULT (crm_session, id_filters, id_contacts);
