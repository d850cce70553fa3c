SELECT tarvix_drop_routine('SELECT_HISTORY_OUTBOX');
-- The mail history of a contact for a user, newest first: POP3 letters (of
-- any user) from, to or copied to one of the contact's addresses, the letters
-- filed with the contact for this user (received at or sent from one of the
-- user's own addresses) and the mass-mailing letters sent to it. Addresses
-- are the POST_FIELD column split at ",", each compared whole without blanks
-- and without regard to case (the indexes of step E9 find them); a contact
-- without addresses has no history.
CREATE FUNCTION SELECT_HISTORY_OUTBOX(p_id_user integer, p_id_contacts bigint, p_DateBegin timestamp DEFAULT NULL,
                                      p_DateEnd timestamp DEFAULT NULL)
RETURNS TABLE (id bigint, id_user integer, "From" varchar, "To" varchar, Subject varchar, FromDateCreate timestamp,
               id_contacts bigint, Size integer, guid varchar, Body text, POST_ATTACHMENT bytea, ResAt integer,
               ShortFileName varchar, BigAttachment integer, ImageIndex integer, bitPop3 integer,
               id_post_pop3 bigint, BitRead integer)
LANGUAGE plpgsql STABLE AS $$
DECLARE
  v_field text;
  v_text text;
  v_addresses text[];
  v_from timestamp := coalesce(p_DateBegin, timestamp '1899-12-31');
  v_to timestamp := coalesce(p_DateEnd, timestamp '1900-01-01' + interval '60000 days');
BEGIN
  SELECT lower(trim(pf.Field)) INTO v_field FROM POST_FIELD pf LIMIT 1;
  IF v_field IS NULL OR NOT EXISTS (SELECT 1 FROM pg_attribute a WHERE a.attrelid = 'contacts'::regclass
                                       AND a.attname = v_field AND a.attnum > 0 AND NOT a.attisdropped) THEN
    RETURN;
  END IF;
  EXECUTE format('SELECT k.%I::text FROM Contacts k WHERE k.id_contacts = $1', v_field) INTO v_text USING p_id_contacts;
  SELECT array_agg(DISTINCT lower(a)) INTO v_addresses
    FROM unnest(string_to_array(replace(coalesce(v_text, ''), ' ', ''), ',')) a WHERE a <> '';
  IF v_addresses IS NULL THEN
    RETURN;
  END IF;

  -- One statement over sets: the letters of each part are found first, then
  -- their attachment marks and the user's read marks are read for all of
  -- them at once. A POP3 letter is read once, by the first of its sender,
  -- its recipient and its copies that names the contact.
  RETURN QUERY
  WITH pop3 AS (
    SELECT p.id, p.id_user, p."from", p."to", p.Subject, p.FromDateCreate, p.Body, p.guid, p.ImageIndex,
           coalesce(p.BitMultiPart, 0) = 1 AS multipart
      FROM POST_POP3 p
     WHERE lower(replace(coalesce(p."from", ''), ' ', '')) = ANY (v_addresses)
       AND p.FromDateCreate BETWEEN v_from AND v_to AND coalesce(p.ImageIndex, 0) <> 3
    UNION ALL
    SELECT p.id, p.id_user, p."from", p."to", p.Subject, p.FromDateCreate, p.Body, p.guid, p.ImageIndex,
           coalesce(p.BitMultiPart, 0) = 1
      FROM POST_POP3 p
     WHERE lower(replace(coalesce(p."to", ''), ' ', '')) = ANY (v_addresses)
       AND NOT lower(replace(coalesce(p."from", ''), ' ', '')) = ANY (v_addresses)
       AND p.FromDateCreate BETWEEN v_from AND v_to AND coalesce(p.ImageIndex, 0) <> 3
    UNION ALL
    SELECT p.id, p.id_user, p."from", p."to", p.Subject, p.FromDateCreate, p.Body, p.guid, p.ImageIndex,
           coalesce(p.BitMultiPart, 0) = 1
      FROM POST_POP3 p
     WHERE p.id IN (SELECT pt.id_post FROM POST_POP3_TO pt
                     WHERE lower(replace(coalesce(pt."to", ''), ' ', '')) = ANY (v_addresses))
       AND NOT lower(replace(coalesce(p."from", ''), ' ', '')) = ANY (v_addresses)
       AND NOT lower(replace(coalesce(p."to", ''), ' ', '')) = ANY (v_addresses)
       AND p.FromDateCreate BETWEEN v_from AND v_to AND coalesce(p.ImageIndex, 0) <> 3
  ), pop3attached AS (
    SELECT DISTINCT pa.ID_POSTDATABASE AS pid FROM POST_POP3_ATTACHMENT pa
     WHERE pa.ID_POSTDATABASE IN (SELECT p.id FROM pop3 p)
  ), mine AS (
    SELECT lower(trim(s.smtp_post_address)) AS address FROM POST_USER_SMTP s WHERE s.id_user = p_id_user
  ), filed AS (
    SELECT d.id, d.id_user, d."from", d."to", d.Subject, d.FromDateCreate, d.Body, d.guid, d.ImageIndex
      FROM POST_DATABASE d
     WHERE d.id_user = p_id_user AND d.id_contacts = p_id_contacts AND d.FromDateCreate BETWEEN v_from AND v_to
       AND ((d.ImageIndex = 1 AND lower(trim(d."to")) IN (SELECT m.address FROM mine m))
            OR (d.ImageIndex = 2 AND lower(trim(d."from")) IN (SELECT m.address FROM mine m)))
  ), filedattached AS (
    SELECT DISTINCT pa.id_postdatabase AS did FROM Post_Attachment pa
     WHERE pa.id_postdatabase IN (SELECT d.id FROM filed d)
  ), mass AS (
    SELECT o.* FROM OUTBOX o
     WHERE o.id IN (SELECT h.id_outbox FROM OUTBOX_history h WHERE h.id_contacts = p_id_contacts
                       AND h.id_user = p_id_user)
       AND o.DateTime BETWEEN v_from AND v_to
  ), letters AS (
    SELECT row_number() OVER (ORDER BY p.FromDateCreate DESC, p.id) AS n, p.id_user AS uid, p."from" AS f, p."to" AS t,
           p.Subject AS subj, p.FromDateCreate AS created, p_id_contacts AS contact, octet_length(p.Body) AS bytes,
           p.guid AS g, p.Body AS text, NULL::bytea AS post, (pa.pid IS NOT NULL OR p.multipart)::integer AS res,
           NULL::varchar AS short, (pa.pid IS NOT NULL OR p.multipart)::integer AS bigatt, p.ImageIndex AS img,
           1 AS pop3, p.id AS pop3id, 1 AS part
      FROM pop3 p LEFT JOIN pop3attached pa ON pa.pid = p.id
    UNION ALL
    SELECT row_number() OVER (ORDER BY d.FromDateCreate DESC, d.id), d.id_user, d."from", d."to", d.Subject,
           d.FromDateCreate, p_id_contacts, octet_length(d.Body), d.guid, d.Body, NULL::bytea, 0, NULL::varchar,
           (fa.did IS NOT NULL)::integer, d.ImageIndex, 0, 0::bigint, 2
      FROM filed d LEFT JOIN filedattached fa ON fa.did = d.id
    UNION ALL
    SELECT row_number() OVER (ORDER BY o.DateTime DESC, o.id), o.id_user, o.UsFrom, o.UsTo, o.Subject, o.DateTime,
           p_id_contacts, octet_length(o.Body), o.guid, o.Body, o.post, 1, o.ShortFileName, 0, 3, 0, 0::bigint, 3
      FROM mass o
  ), marked AS (
    SELECT DISTINCT r.guid FROM POST_POP3_READ r
     WHERE r.id_user = p_id_user AND r.guid IN (SELECT l.g FROM letters l)
  )
  SELECT l.n, l.uid, l.f, l.t, l.subj, l.created, l.contact, l.bytes, l.g, l.text, coalesce(l.post, ''::bytea), l.res,
         l.short, l.bigatt, l.img, l.pop3, l.pop3id, (r.guid IS NOT NULL)::integer
    FROM letters l LEFT JOIN marked r ON r.guid = l.g
   ORDER BY l.created DESC NULLS LAST, l.part, l.n;
END
$$;
