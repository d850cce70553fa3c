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
-- copy; the row names the caller as the user who stored it.
CREATE FUNCTION INSERT_POST_POP3(p_From varchar, p_To varchar, p_Subject varchar, p_FromDateCreate timestamp,
                                 p_guid varchar, p_id_user integer, p_ImageIndex integer, p_CharSet varchar,
                                 p_MessageId varchar, p_BitMultiPart integer DEFAULT NULL,
                                 p_Title text DEFAULT NULL)
RETURNS TABLE (RES bigint, NEW integer)
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_mid text := trim(coalesce(p_MessageId, ''));
  v_id bigint;
BEGIN
  PERFORM RequireCrmRight('signed');
  IF NOT CrmAdministrator() THEN
    p_id_user := CurrentCrmUser();
  END IF;
  IF v_mid <> '' THEN
    PERFORM pg_advisory_xact_lock(hashtextextended('post_pop3 mid ' || lower(v_mid), 0));
    SELECT max(p.id) INTO v_id FROM POST_POP3 p
     WHERE md5(lower(trim(coalesce(p.MessageId, '0')))) = md5(lower(v_mid))
       AND lower(trim(coalesce(p.MessageId, '0'))) = lower(v_mid);
    IF v_id IS NULL AND v_mid LIKE '%@letter.text>' AND p_FromDateCreate IS NOT NULL THEN
      SELECT max(p.id) INTO v_id FROM POST_POP3 p
       WHERE lower(trim(coalesce(p.MessageId, '0'))) = ''
         AND lower(trim(coalesce(p."from", ''))) = lower(trim(coalesce(p_From, '')))
         AND lower(trim(coalesce(p."to", ''))) = lower(trim(coalesce(p_To, '')))
         AND p.FromDateCreate = p_FromDateCreate;
    END IF;
  ELSE
    PERFORM pg_advisory_xact_lock(hashtextextended('post_pop3 ftd ' || lower(trim(coalesce(p_From, ''))) || ' '
                                                   || lower(trim(coalesce(p_To, ''))) || ' '
                                                   || coalesce(p_FromDateCreate::text, ''), 0));
    SELECT max(p.id) INTO v_id FROM POST_POP3 p
     WHERE lower(trim(coalesce(p."from", ''))) = lower(trim(coalesce(p_From, '')))
       AND lower(trim(coalesce(p."to", ''))) = lower(trim(coalesce(p_To, '')))
       AND p.FromDateCreate IS NOT DISTINCT FROM p_FromDateCreate;
  END IF;
  IF v_id IS NOT NULL THEN
    RETURN QUERY SELECT v_id, 0;
    RETURN;
  END IF;
  INSERT INTO POST_POP3 (id_user, "from", "to", Subject, FromDateCreate, guid, ImageIndex, CharSet, MessageId,
                         BitMultiPart, Title)
  VALUES (p_id_user, left(p_From, 250), left(p_To, 250), left(p_Subject, 250), p_FromDateCreate, p_guid,
          p_ImageIndex, left(p_CharSet, 250), v_mid, p_BitMultiPart, p_Title)
  RETURNING id INTO v_id;
  RETURN QUERY SELECT v_id, 1;
END
$$;
-- The duplicate look-ups of the store (a Message-ID through its digest: an
-- index row cannot hold a value of any length).
DROP INDEX IF EXISTS post_pop3_messageid_key;
CREATE INDEX IF NOT EXISTS post_pop3_messageid_digest ON POST_POP3 (md5(lower(trim(coalesce(MessageId, '0')))));
CREATE INDEX IF NOT EXISTS post_pop3_sender_key ON POST_POP3 (lower(trim(coalesce("from", ''))), FromDateCreate);
