SELECT tarvix_drop_routine('SELECT_POP3_NoSort');
-- The received letters of a period that belong to no contact: neither their
-- sender nor their addressee is an address of a contact (the POST_FIELD
-- column split at ",", each address trimmed, compared without regard to
-- case). Letters without guid are left out; newest first.
CREATE FUNCTION SELECT_POP3_NoSort(p_DateBegin timestamp, p_DateEnd timestamp, p_id_user integer)
RETURNS TABLE (id bigint, id_user integer, "from" varchar, "to" varchar, subject varchar, body text,
               FromDateCreate timestamp, guid varchar, imageindex integer, title text, bitread smallint,
               Full_Message text, CharSet varchar, BitMultiPart smallint, MessageId varchar, bitSeparate smallint)
LANGUAGE plpgsql STABLE AS $$
DECLARE
  v_field text;
  v_addresses text[] := '{}';
BEGIN
  SELECT lower(trim(pf.Field)) INTO v_field FROM POST_FIELD pf LIMIT 1;
  IF v_field IS NULL OR NOT EXISTS (SELECT 1 FROM pg_attribute a WHERE a.attrelid = 'contacts'::regclass
                                       AND a.attname = v_field AND a.attnum > 0 AND NOT a.attisdropped) THEN
    RETURN;
  END IF;
  -- Every whole address text and every single address of the contacts.
  EXECUTE format(
    'SELECT coalesce(array_agg(DISTINCT x.address), ''{}'') FROM ('
    ' SELECT lower(trim(k.%1$I::text)) AS address FROM Contacts k'
    ' UNION ALL'
    ' SELECT lower(trim(a.address)) FROM Contacts k, unnest(string_to_array(k.%1$I::text, '','')) a(address)) x'
    ' WHERE x.address NOT IN ('''', ''-'')', v_field)
    INTO v_addresses;
  RETURN QUERY
  SELECT p.id, p.id_user, p."from", p."to", p.subject, p.body, p.FromDateCreate, p.guid, p.imageindex, p.title,
         (EXISTS (SELECT 1 FROM POST_POP3_READ r WHERE r.id_user = p_id_user AND r.guid = p.guid))::integer::smallint,
         p.Full_Message, p.CharSet, p.BitMultiPart, p.MessageId, coalesce(p.bitSeparate, 0)::smallint
    FROM POST_POP3 p
   WHERE p.FromDateCreate BETWEEN p_DateBegin AND p_DateEnd AND p.guid IS NOT NULL
     AND NOT lower(trim(coalesce(p."from", ''))) = ANY (v_addresses)
     AND NOT lower(trim(coalesce(p."to", ''))) = ANY (v_addresses)
   ORDER BY p.FromDateCreate DESC, p.id DESC;
END
$$;
