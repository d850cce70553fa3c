SELECT tarvix_drop_routine('androidSelectPR');
-- The live stock movements of a position for the mobile client, newest
-- first: receipts ("1", "приход") and issues ("0", "расход"), the date as
-- day.month.year hours:minutes and the label of the movement's contact.
CREATE FUNCTION androidSelectPR(p_id integer, p_id_user integer)
RETURNS TABLE (id bigint, wCount numeric, TypeOp varchar, STYPE varchar, SDate varchar, ResultPrice numeric,
               id_contacts integer, Cont text, SortDate integer)
LANGUAGE plpgsql STABLE AS $$
DECLARE
  v_label text;
BEGIN
  SELECT lower(trim(u.FieldNameEng)) INTO v_label FROM FieldNameUniqueContacts u WHERE u.id_user = p_id_user LIMIT 1;
  IF v_label IS NULL OR NOT EXISTS (SELECT 1 FROM pg_attribute a WHERE a.attrelid = 'contacts'::regclass
                                       AND a.attname = v_label AND a.attnum > 0 AND NOT a.attisdropped) THEN
    v_label := 'id_contacts';
  END IF;
  RETURN QUERY EXECUTE format(
    'SELECT w.id, w.wCount, (CASE WHEN w.TypeOp = 1 THEN ''1'' ELSE ''0'' END)::varchar,'
    '       (CASE WHEN w.TypeOp = 1 THEN ''приход'' ELSE ''расход'' END)::varchar,'
    '       to_char(w.DateOp, ''DD.MM.YYYY HH24:MI'')::varchar, w.ResultPrice, w.id_contacts, coalesce(%s, '''')::text,'
    '       (row_number() OVER (ORDER BY w.DateOp DESC NULLS LAST, w.id DESC))::integer'
    '  FROM nWarehouse w LEFT JOIN Contacts k ON k.id_contacts = w.id_contacts'
    ' WHERE w.id_position = $1 AND coalesce(w.BitDelete, 0) = 0'
    ' ORDER BY w.DateOp DESC NULLS LAST, w.id DESC',
    CASE WHEN EXISTS (SELECT 1 FROM Field_Name f WHERE lower(trim(f.Field)) = v_label AND f.Guide = 1)
         THEN format('multiGuideForContacts(k.%I::text)', v_label) ELSE format('k.%I::text', v_label) END)
    USING p_id;
END
$$;
