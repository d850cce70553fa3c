SELECT tarvix_drop_routine('SELECT_POP3_NoSort');
-- The body is a plain statement, which PostgreSQL checks when it is made:
-- an upgrade makes it before the later steps that add what it reads.
SET LOCAL check_function_bodies = off;
-- The received letters of a period that belong to no contact: neither their
-- sender nor their addressee is an address of a contact (the whole POST_FIELD
-- value or one of its parts split at ",", each trimmed, compared without
-- regard to case; empty parts and "-" hold nothing); without an e-mail field
-- that is every letter. Letters without guid are left out; newest first.
-- A plain statement, so that the planner takes it into the caller's query:
-- the rows stream to the window without being gathered first.
--
-- Whether any contact has a letter's sender or addressee is kept with the
-- letter (from_contact, to_contact), so that the letters of no contact are
-- read through an index of their own (post_pop3_unsorted), newest first,
-- and nothing else is read. Only where a letter of a contact can be of no
-- contact to the user are other letters of the period read and looked up in
-- the index of addresses, under its row security (which hides the addresses
-- of contacts he may not see).
CREATE FUNCTION SELECT_POP3_NoSort(p_DateBegin timestamp, p_DateEnd timestamp, p_id_user integer)
RETURNS TABLE (id bigint, id_user integer, "from" varchar, "to" varchar, subject varchar, body text,
               FromDateCreate timestamp, guid varchar, imageindex integer, title text, bitread smallint,
               Full_Message text, CharSet varchar, BitMultiPart smallint, MessageId varchar, bitSeparate smallint)
LANGUAGE sql STABLE AS $$
  SELECT p.id, p.id_user, p."from", p."to", p.subject, p.body, p.FromDateCreate, p.guid, p.imageindex, p.title,
         -- The user's read letters: one list, hashed once (as in
         -- SELECT_POP3_ALARM).
         (p.guid IN (SELECT unnest(ARRAY(SELECT r.guid FROM POST_POP3_READ r
                                          WHERE r.id_user = p_id_user AND r.guid IS NOT NULL))))::integer::smallint,
         p.Full_Message, p.CharSet, p.BitMultiPart, p.MessageId, coalesce(p.bitSeparate, 0)::smallint
    -- Both parts in the order shown, merged (never the wide rows sorted).
    FROM (WITH rule AS MATERIALIZED (SELECT tarvix_mail_letters_rule() AS k)
          (SELECT q.* FROM POST_POP3 q
            WHERE q.FromDateCreate BETWEEN p_DateBegin AND p_DateEnd AND q.guid IS NOT NULL
              AND NOT q.from_contact AND NOT q.to_contact
            ORDER BY q.FromDateCreate DESC, q.id DESC)
          UNION ALL
          -- The letters of a contact that are of no contact to this user:
          -- all of them while no e-mail field is set up or it is hidden from
          -- him (the index of addresses then shows him none). The first
          -- test, once for the statement, skips the part otherwise (the
          -- rule is worked out once for both parts that ask it).
          (SELECT q.* FROM POST_POP3 q
            WHERE q.FromDateCreate BETWEEN p_DateBegin AND p_DateEnd AND q.guid IS NOT NULL
              AND (SELECT r.k IN (2, 3) FROM rule r)
              AND (q.from_contact OR q.to_contact)
              -- Each a lookup of the letter's own key, never a join the
              -- planner could hash (which loses the order).
              AND NOT EXISTS (SELECT 1 FROM contact_mail_address a
                               WHERE a.address = q.from_key AND (SELECT tarvix_mail_field()) IS NOT NULL)
              AND NOT EXISTS (SELECT 1 FROM contact_mail_address a
                               WHERE a.address = q.to_key AND (SELECT tarvix_mail_field()) IS NOT NULL)
            ORDER BY q.FromDateCreate DESC, q.id DESC)
          UNION ALL
          -- Else, where folders are closed to him, only his own letters of
          -- a contact can be: the row security of the store hides every
          -- other letter whose contacts are all hidden from him. Read
          -- through the index of each user's letters of contacts, newest
          -- first, and only when the first test, once for the statement,
          -- lets this part run.
          (SELECT q.* FROM POST_POP3 q
            WHERE q.id_user = (SELECT CurrentCrmUser())
              AND q.FromDateCreate BETWEEN p_DateBegin AND p_DateEnd AND q.guid IS NOT NULL
              AND (SELECT r.k = 1 FROM rule r)
              AND (q.from_contact OR q.to_contact)
              AND NOT EXISTS (SELECT 1 FROM contact_mail_address a WHERE a.address = q.from_key)
              AND NOT EXISTS (SELECT 1 FROM contact_mail_address a WHERE a.address = q.to_key)
            ORDER BY q.FromDateCreate DESC, q.id DESC)) p
   ORDER BY p.FromDateCreate DESC, p.id DESC
$$;
-- Routines made after this one are checked as they are made.
SET LOCAL check_function_bodies = on;
