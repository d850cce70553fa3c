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
-- the e-mail field and the user's read letters are read once, the letters
-- of a contact are left out over the indexed addresses and the rows stream
-- to the window without being gathered first. The letters of the period
-- are read newest first through the index of their dates (post_pop3_date)
-- and keep that order through the lookups, so that the wide rows are never
-- sorted (sorted, a month of letters went to disk at the server's usual
-- working memory).
CREATE FUNCTION SELECT_POP3_NoSort(p_DateBegin timestamp, p_DateEnd timestamp, p_id_user integer)
RETURNS TABLE (id bigint, id_user integer, "from" varchar, "to" varchar, subject varchar, body text,
               FromDateCreate timestamp, guid varchar, imageindex integer, title text, bitread smallint,
               Full_Message text, CharSet varchar, BitMultiPart smallint, MessageId varchar, bitSeparate smallint)
LANGUAGE sql STABLE AS $$
  -- The contacts' single addresses and whole lists are kept, indexed, in
  -- contact_mail_address; a contact the user may not see has none there.
  SELECT p.id, p.id_user, p."from", p."to", p.subject, p.body, p.FromDateCreate, p.guid, p.imageindex, p.title,
         -- The user's read letters: one list, hashed once (as in
         -- SELECT_POP3_ALARM).
         (p.guid IN (SELECT unnest(ARRAY(SELECT r.guid FROM POST_POP3_READ r
                                          WHERE r.id_user = p_id_user AND r.guid IS NOT NULL))))::integer::smallint,
         p.Full_Message, p.CharSet, p.BitMultiPart, p.MessageId, coalesce(p.bitSeparate, 0)::smallint
    -- In the order shown: a subquery of its own (OFFSET 0), since the
    -- planner, guessing few letters of no contact, would otherwise sort
    -- them after the lookups.
    FROM (SELECT * FROM POST_POP3 q
           WHERE q.FromDateCreate BETWEEN p_DateBegin AND p_DateEnd AND q.guid IS NOT NULL
           ORDER BY q.FromDateCreate DESC, q.id DESC OFFSET 0) p
    -- Whether the sender, then the addressee, is an address of a contact:
    -- their keys are kept with the letter (from_key, to_key), and the index
    -- of addresses is searched for each under the row security of the
    -- addresses too (which hides the addresses of contacts the user may not
    -- see, as it hides their rows everywhere). Each is a lookup of the
    -- letter's own value, never a join the planner could hash (which loses
    -- the order), and the planner may keep its answers per value (a memo),
    -- where its statistics show few values: the letters of a period go to a
    -- few mailboxes, so that an addressee is searched once per mailbox
    -- instead of once per letter.
    LEFT JOIN LATERAL (SELECT true AS known FROM contact_mail_address a
                        WHERE a.address = p.from_key AND (SELECT tarvix_mail_field()) IS NOT NULL
                        LIMIT 1) s ON true
    LEFT JOIN LATERAL (SELECT true AS known FROM contact_mail_address a
                        WHERE a.address = p.to_key AND (SELECT tarvix_mail_field()) IS NOT NULL
                        LIMIT 1) t ON true
   WHERE s.known IS NULL AND t.known IS NULL
   ORDER BY p.FromDateCreate DESC, p.id DESC
$$;
-- Routines made after this one are checked as they are made.
SET LOCAL check_function_bodies = on;
