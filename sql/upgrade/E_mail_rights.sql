-- The mail store's letters found by their sender's and addressee's address,
-- as the row security of the store finds the letters of hidden contacts.
-- step E257
CREATE INDEX IF NOT EXISTS post_pop3_from_trimmed ON POST_POP3 ((lower(btrim(coalesce("from", ''))) COLLATE "C"));
CREATE INDEX IF NOT EXISTS post_pop3_to_trimmed ON POST_POP3 ((lower(btrim(coalesce("to", ''))) COLLATE "C"));

-- The routine that gave any login the addresses of the contacts hidden from
-- it goes. Until the rights of the store are set again at the end of the
-- upgrade, an ordinary login reads only the letters it stored itself.
-- step E258
DO $$ BEGIN IF to_regprocedure('tarvix_hidden_mail_addresses()') IS NOT NULL THEN IF to_regclass('post_pop3') IS NOT NULL THEN DROP POLICY IF EXISTS tarvix_contacts_mail ON post_pop3; CREATE POLICY tarvix_contacts_mail ON post_pop3 AS RESTRICTIVE FOR SELECT TO tarvix_user USING (id_user = (SELECT CurrentCrmUser())); END IF; DROP FUNCTION tarvix_hidden_mail_addresses(); END IF; END $$;
