-- A filter's stored result is read and replaced by its filter alone: with
-- many users' results in the table, each run reads only its own rows.
-- step E536
CREATE INDEX IF NOT EXISTS filters_result_filter ON FILTERS_RESULT (id_filters, id_contacts);
-- step E537
CREATE INDEX IF NOT EXISTS filters_contacts_filter ON filters_contacts (id_filters);
