SELECT tarvix_drop_routine('SELECT_POP3_NoSort');
-- The received letters of a period that belong to no contact: neither their
-- sender nor their addressee is an address of a contact (the whole POST_FIELD
-- value or one of its parts split at ",", each trimmed, compared without
-- regard to case; empty parts and "-" hold nothing); without an e-mail field
-- that is every letter. Letters without guid are left out; newest first.
CREATE FUNCTION SELECT_POP3_NoSort(p_DateBegin timestamp, p_DateEnd timestamp, p_id_user integer)
RETURNS TABLE (id bigint, id_user integer, "from" varchar, "to" varchar, subject varchar, body text,
               FromDateCreate timestamp, guid varchar, imageindex integer, title text, bitread smallint,
               Full_Message text, CharSet varchar, BitMultiPart smallint, MessageId varchar, bitSeparate smallint)
LANGUAGE plpgsql STABLE AS $$
DECLARE
  v_field text;
  v_addresses text := 'SELECT NULL::text AS address WHERE false';
BEGIN
  SELECT lower(trim(pf.Field)) INTO v_field FROM POST_FIELD pf LIMIT 1;
  IF v_field IS NOT NULL AND EXISTS (SELECT 1 FROM pg_attribute a WHERE a.attrelid = 'contacts'::regclass
                                        AND a.attname = v_field AND a.attnum > 0 AND NOT a.attisdropped) THEN
    -- Every whole address text and every single address of the contacts.
    v_addresses := format(
      'SELECT x.address FROM ('
      ' SELECT trim(a.address) COLLATE "C" AS address'
      '   FROM Contacts k, unnest(string_to_array(lower(k.%1$I::text), '','')) a(address)'
      ' UNION ALL'
      ' SELECT lower(trim(k.%1$I::text)) COLLATE "C" FROM Contacts k WHERE k.%1$I::text LIKE ''%%,%%'') x'
      ' WHERE x.address NOT IN ('''', ''-'')', v_field);
  END IF;
  RETURN QUERY EXECUTE format(
    'WITH addr AS MATERIALIZED (%s)'
    ' SELECT p.id, p.id_user, p."from", p."to", p.subject, p.body, p.FromDateCreate, p.guid, p.imageindex, p.title,'
    '   (EXISTS (SELECT 1 FROM POST_POP3_READ r WHERE r.id_user = $3 AND r.guid = p.guid))::integer::smallint,'
    '   p.Full_Message, p.CharSet, p.BitMultiPart, p.MessageId, coalesce(p.bitSeparate, 0)::smallint'
    ' FROM POST_POP3 p'
    ' WHERE p.FromDateCreate BETWEEN $1 AND $2 AND p.guid IS NOT NULL'
    '   AND NOT EXISTS (SELECT 1 FROM addr a WHERE a.address = lower(trim(coalesce(p."from", ''''))) COLLATE "C")'
    '   AND NOT EXISTS (SELECT 1 FROM addr a WHERE a.address = lower(trim(coalesce(p."to", ''''))) COLLATE "C")'
    ' ORDER BY p.FromDateCreate DESC, p.id DESC', v_addresses)
    USING p_DateBegin, p_DateEnd, p_id_user;
END
$$;
