SELECT tarvix_drop_routine('SELECT_POP3_ALARM');
-- The body is a plain statement, which PostgreSQL checks when it is made:
-- an upgrade makes it before the later steps that add what it reads.
SET LOCAL check_function_bodies = off;
-- The contacts of a user: those whose user field (the field of the "tUser"
-- guide) holds the user's guide value; none when there is no such field or
-- value.
CREATE FUNCTION tarvix_mail_user_contacts(p_id_user integer) RETURNS SETOF integer
LANGUAGE plpgsql STABLE AS $$
DECLARE
  v_user_field text;
  v_guide integer;
BEGIN
  SELECT lower(trim(f.Field)) INTO v_user_field FROM Field_Name f
   WHERE lower(trim(f.AdvancedNameGuide)) = 'tuser' ORDER BY f.id LIMIT 1;
  SELECT mg.id INTO v_guide FROM MultiGuide mg JOIN tUser u ON lower(trim(u.name)) = lower(trim(mg.Value))
   WHERE u.id_user = p_id_user AND lower(trim(mg.FieldName)) = v_user_field ORDER BY mg.id LIMIT 1;
  IF v_guide IS NULL OR NOT EXISTS (SELECT 1 FROM pg_attribute a WHERE a.attrelid = 'contacts'::regclass
                                       AND a.attname = v_user_field AND a.attnum > 0 AND NOT a.attisdropped) THEN
    RETURN;
  END IF;
  RETURN QUERY EXECUTE format('SELECT k.id_contacts FROM Contacts k WHERE trim(k.%I::text) = %L',
                              v_user_field, v_guide::text);
END
$$;

-- Unread received letters for the alarm window: one row per letter and
-- contact whose address list (the POST_FIELD column split at ",") holds the
-- sender, only the contacts of the user (tarvix_mail_user_contacts) when
-- p_OnlyCurrentUser is 1; with p_WithAll 1 every other unread letter too,
-- without a contact. Letters moved to the separate folder, letters without
-- guid and letters from the user's own sending name are left out.
-- A plain statement, so that the planner takes it into the caller's query:
-- the e-mail field, the user's sending name, his read letters and his
-- contacts are read once, and the rows stream to the window without being
-- gathered first.
CREATE FUNCTION SELECT_POP3_ALARM(p_id_user integer, p_OnlyCurrentUser integer DEFAULT 1,
                                  p_WithAll integer DEFAULT 0)
RETURNS TABLE (id bigint, id_user integer, "from" varchar, "to" varchar, subject varchar, body text,
               FromDateCreate timestamp, guid varchar, imageindex integer, title text, bitRead smallint,
               Full_Message text, CharSet varchar, BitMultiPart smallint, MessageId varchar, bitSeparate smallint,
               id_contacts integer)
LANGUAGE sql STABLE AS $$
  -- The letters are read in the order of their numbers and each sender's
  -- key, kept with the letter (from_key), is looked up in the index of the
  -- contacts' single addresses (contact_mail_address), so that only a
  -- letter's few contacts are put in order, not the wide rows of every
  -- letter; only a letter whose sender some contact has (from_contact, kept
  -- with the letter) is looked up at all. The row security of the addresses
  -- hides those of the contacts the user may not see, as Contacts hides
  -- their rows: such a contact matches nothing. A letter of no contact
  -- comes once, with none, when every letter is asked for. The lookup is a
  -- subquery of its own (OFFSET 0), a search of the letter's own key that
  -- the planner cannot turn into a hash join of all the addresses (which
  -- spills at the server's usual working memory). The separate-folder flag
  -- is tested as the planner can count it. The user's read letters are one list, hashed once whatever
  -- its length: a list the planner does not count, so that it neither
  -- searches the read letters letter by letter (a search per letter where
  -- he has read none) nor, where it guesses too many to hash, scans the
  -- list for each letter.
  SELECT p.id, p.id_user, p."from", p."to", p.subject, p.body, p.FromDateCreate, p.guid, p.imageindex, p.title,
         coalesce(p.bitRead, 0)::smallint, p.Full_Message, p.CharSet, p.BitMultiPart, p.MessageId,
         coalesce(p.bitSeparate, 0)::smallint, m.id_contacts
    FROM POST_POP3 p
    -- The sender's contacts: a row without contact when he has none.
    LEFT JOIN LATERAL (SELECT a.id_contacts FROM contact_mail_address a
                        WHERE p.from_contact AND a.address = p.from_key AND a.whole = 0
                          AND (p_OnlyCurrentUser <> 1
                               OR a.id_contacts IN (SELECT u.id FROM tarvix_mail_user_contacts(p_id_user) u (id)))
                          AND (SELECT tarvix_mail_field()) IS NOT NULL
                        OFFSET 0) m ON true
   WHERE p.ImageIndex = 1 AND (p.bitSeparate = 0 OR p.bitSeparate IS NULL) AND p.guid IS NOT NULL
     AND p.guid NOT IN (SELECT unnest(ARRAY(SELECT r.guid FROM POST_POP3_READ r
                                             WHERE r.id_user = p_id_user AND r.guid IS NOT NULL)))
     AND p.from_key <> (SELECT coalesce((SELECT lower(trim(s.UserName)) FROM CONSTANTS_SMTP s
                                          WHERE s.id_user = p_id_user), 'unknown'))
     AND (m.id_contacts IS NOT NULL OR p_WithAll = 1)
   ORDER BY p.id, m.id_contacts
$$;
-- Routines made after this one are checked as they are made.
SET LOCAL check_function_bodies = on;
