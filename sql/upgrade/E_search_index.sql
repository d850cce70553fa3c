-- The trigram module of the server's own contrib modules, for the indexes
-- of the "contains" tests; a server without it keeps working without them
-- (its log says so).
-- step E565
DO $$ BEGIN
  IF EXISTS (SELECT 1 FROM pg_available_extensions WHERE name = 'pg_trgm') THEN
    CREATE EXTENSION IF NOT EXISTS pg_trgm SCHEMA public; END IF; EXCEPTION WHEN insufficient_privilege THEN
  RAISE WARNING 'pg_trgm cannot be created in database "%": %', current_database(), SQLERRM; END
$$;
-- The fields made before get their indexes.
SELECT tarvix_contact_search_index();
-- Number and date fields get the plain index of their column, which the
-- searches for one value or one minute read.
-- step E583
SELECT tarvix_contact_search_index();
-- The folder links of a contact read from the index alone: the all-field
-- search reads each hit's links there without visiting the links' table.
-- step E624
CREATE INDEX IF NOT EXISTS linksTreeContacts_contact_links ON linksTreeContacts (id_contacts, id_tree, id_key);
-- Short text fields get the index of the order a big folder's grid sorts
-- them in.
-- step E715
SELECT tarvix_contact_search_index();
