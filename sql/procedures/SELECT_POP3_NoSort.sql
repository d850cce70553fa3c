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
-- of a contact are left out by an anti-join over the indexed addresses and
-- the rows stream to the window without being gathered first. The letters
-- of the period are read newest first through the index of their dates
-- (post_pop3_date) and keep that order through the anti-join, so that the
-- wide rows are never sorted (sorted, a month of letters went to disk at
-- the server's usual working memory).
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
    -- them after the anti-join.
    FROM (SELECT * FROM POST_POP3 q
           WHERE q.FromDateCreate BETWEEN p_DateBegin AND p_DateEnd AND q.guid IS NOT NULL
           ORDER BY q.FromDateCreate DESC, q.id DESC OFFSET 0) p
    -- The letter's two addresses as values of their own, so that the index
    -- of addresses is searched for them under the row security of the
    -- addresses too (which hides the addresses of contacts the user may not
    -- see, as it hides their rows everywhere).
    CROSS JOIN LATERAL (SELECT lower(trim(coalesce(p."from", ''))) COLLATE "C" AS sender,
                               lower(trim(coalesce(p."to", ''))) COLLATE "C" AS addressee OFFSET 0) x
   WHERE NOT EXISTS (SELECT 1 FROM contact_mail_address a
                      WHERE a.address IN (x.sender, x.addressee)
                        AND (SELECT tarvix_mail_field()) IS NOT NULL)
   ORDER BY p.FromDateCreate DESC, p.id DESC
$$;
-- Routines made after this one are checked as they are made.
SET LOCAL check_function_bodies = on;
