SELECT tarvix_drop_routine('INSERT_POST_POP3');
-- Enters a received or imported letter into the mail store: RES is the id of
-- the letter's row, NEW 1 when this call inserted it and 0 when the letter
-- was stored already. A letter is the same letter by its whole Message-ID
-- (blanks at both ends cut), or, without one, by sender, recipient and date.
-- A letter the client names by a digest of its text ("<...@letter.text>")
-- is also the letter stored before without a Message-ID under the same
-- sender, recipient and date. Callers
-- storing the same letter at once wait for each other, so it gets one row.
-- A new row may take its multipart flag and header block at once. Runs
-- with the owner's rights, so that the look-up finds letters the caller
-- may not read (those of contacts hidden from him) and stores no second
-- copy; the row names the caller as the user who stored it. One letter of
-- StoreReceivedLetters, which holds the rule.
CREATE FUNCTION INSERT_POST_POP3(p_From varchar, p_To varchar, p_Subject varchar, p_FromDateCreate timestamp,
                                 p_guid varchar, p_id_user integer, p_ImageIndex integer, p_CharSet varchar,
                                 p_MessageId varchar, p_BitMultiPart integer DEFAULT NULL,
                                 p_Title text DEFAULT NULL)
RETURNS TABLE (RES bigint, NEW integer)
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  RETURN QUERY
  SELECT b.RES, b.NEW
    FROM StoreReceivedLetters(jsonb_build_array(jsonb_build_object(
           'from', p_From, 'to', p_To, 'subject', p_Subject, 'date', p_FromDateCreate, 'guid', p_guid,
           'user', p_id_user, 'kind', p_ImageIndex, 'charset', p_CharSet, 'mid', p_MessageId,
           'multipart', p_BitMultiPart, 'title', p_Title))) b;
END
$$;
-- The duplicate look-ups of the store (a Message-ID through its digest: an
-- index row cannot hold a value of any length).
DROP INDEX IF EXISTS post_pop3_messageid_key;
CREATE INDEX IF NOT EXISTS post_pop3_messageid_digest ON POST_POP3 (md5(lower(trim(coalesce(MessageId, '0')))));
CREATE INDEX IF NOT EXISTS post_pop3_sender_key ON POST_POP3 (lower(trim(coalesce("from", ''))), FromDateCreate);
