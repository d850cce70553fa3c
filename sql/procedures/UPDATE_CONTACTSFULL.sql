SELECT tarvix_drop_routine('UPDATE_CONTACTSFULL');
-- Replaces the value of one field over the contacts that sit in a folder (and,
-- with p_id_filters > 0, in that filter's result of this session) and whose
-- value matches p_value, trimmed. Without a "*" inside it, the contacts
-- matched are exactly those the search by that field finds for it (the one
-- rule of every way of asking, ContactSearchHits, within the user's rights):
-- letter case and trailing blanks, tabs and no-break spaces do not count, a
-- number or a date is read as users type them, an empty value means an empty
-- field, a "*" at an end asks for the fields that begin or end with the rest
-- (at both, that contain it). A "*" inside the text is a mask: it stands for
-- any text there, every other character for itself (a typed "%", "_" or ""
-- included), tested against the field's text form as the searches' masks
-- read it. A guide field is matched by the guide value's id (p_value and
-- p_newvalue are ids, -1 for none). The new value is read as users type it
-- (a number with a comma or a point and group blanks, a date day first); one
-- that the field cannot hold is refused, naming the field.
-- Each contact whose stored value the replacement changes gets one journal
-- row with its old and its new value (guide fields as guide texts), written
-- in the same statement as the change, so the journal and the contacts never
-- disagree. KOL: the number of contacts changed, 0 when the field does not
-- exist.
CREATE FUNCTION UPDATE_CONTACTSFULL(p_id_user integer, p_MyField varchar, p_value varchar, p_newvalue varchar,
                                    p_Guide smallint, p_id_filters integer DEFAULT -1)
RETURNS TABLE (KOL integer)
LANGUAGE plpgsql AS $$
DECLARE
  v_value text := btrim(coalesce(p_value, ''), E' \t\u00a0');
  v_pattern text;
  v_new text := p_newvalue;
  v_filters integer := coalesce(p_id_filters, 0);
  v_col text := lower(trim(p_MyField));
  v_type text;
  v_cat text;
  v_caption text;
  v_find text;
  v_op text;
  v_hits integer[];
  v_scope text;
  v_match text;
  v_count integer := 0;
  v_journal text := p_newvalue;
BEGIN
  PERFORM set_config('datestyle', 'ISO, DMY', true);
  SELECT format_type(a.atttypid, a.atttypmod) INTO v_type
    FROM pg_attribute a
   WHERE a.attrelid = 'contacts'::regclass AND a.attname = v_col AND a.attnum > 0 AND NOT a.attisdropped;
  IF v_type IS NULL THEN
    RETURN QUERY SELECT 0;
    RETURN;
  END IF;
  SELECT t.typcategory::text INTO v_cat FROM pg_attribute a JOIN pg_type t ON t.oid = a.atttypid
   WHERE a.attrelid = 'contacts'::regclass AND a.attname = v_col AND a.attnum > 0 AND NOT a.attisdropped;
  IF v_cat NOT IN ('N', 'D') OR p_Guide = 1 THEN
    v_cat := 'S';
  END IF;
  SELECT coalesce(fn.Field_Name, p_MyField) INTO v_caption FROM (SELECT 1) one
    LEFT JOIN Field_Name fn ON lower(trim(fn.Field)) = v_col;

  v_scope := 'k.id_contacts IN (SELECT l.id_contacts FROM linksTreeContacts l)';
  IF v_filters > 0 THEN
    v_scope := v_scope || ' AND k.id_contacts IN (SELECT fr.id_contacts FROM FILTERS_RESULT fr WHERE fr.id_filters = $2'
                          ' AND fr.crm_session = FilterResultSession())';
  END IF;

  -- A guide field's new value is journalled as its guide text.
  IF p_Guide = 1 THEN
    v_journal := FieldMultiValue('contacts', p_MyField, p_newvalue);
    IF v_new = '-1' THEN v_new := ''; END IF;
    IF v_value = '-1' THEN v_value := ''; END IF;
  END IF;
  v_new := btrim(coalesce(v_new, ''), E' \t\u00a0');
  -- The new value as users type it; an empty one is the type's empty value.
  IF v_cat = 'N' THEN
    IF v_new = '' THEN
      v_new := '0';
    ELSIF tarvix_user_number(v_new) IS NULL THEN
      PERFORM tarvix_unreadable_value(v_caption, v_new, 'N');
    ELSE
      v_new := tarvix_user_number(v_new)::text;
    END IF;
  ELSIF v_cat = 'D' THEN
    IF v_new = '' THEN
      v_new := '1900-01-01';
    ELSIF tarvix_user_date(v_new) IS NULL OR NOT isfinite(tarvix_user_date(v_new)) THEN
      PERFORM tarvix_unreadable_value(v_caption, v_new, 'D');
    ELSE
      v_new := to_char(tarvix_user_date(v_new), 'YYYY-MM-DD HH24:MI:SS');
    END IF;
  END IF;

  IF position('*' IN substr(v_value, 2, greatest(length(v_value) - 2, 0))) > 0 THEN
    -- A mask: "*" for any text, against the text form the searches' masks read.
    v_pattern := replace(tarvix_like_literal(tarvix_text_key(v_value)), '*', '%');
    v_match := format('(%s LIKE $1)',
                      CASE v_cat WHEN 'D' THEN format('tarvix_date_text(k.%I::timestamp)', v_col)
                                 WHEN 'N' THEN format('replace(k.%I::text, ''.'', '','')', v_col)
                                 ELSE format('tarvix_text_key(k.%I::text)', v_col) END);
    IF v_cat = 'N' THEN
      v_pattern := replace(v_pattern, '.', ',');
    END IF;
  ELSE
    -- The contacts the search by this field finds (the guide's ids compared as stored).
    SELECT s.value, s.op INTO v_find, v_op FROM tarvix_star_search(v_value) s;
    v_hits := ContactSearchHits(ARRAY[v_col::text], ARRAY[0], v_find, v_op, v_caption);
    v_match := 'k.id_contacts = ANY ($9)';
  END IF;

  EXECUTE format(
    'WITH old AS (SELECT k.id_contacts, k.%1$I::text AS oldv FROM Contacts k WHERE %3$s AND %4$s '
    '             ORDER BY k.id_contacts FOR UPDATE), '
    '     changed AS (UPDATE Contacts k SET %1$I = CAST($3 AS %2$s) FROM old o '
    '                  WHERE k.id_contacts = o.id_contacts '
    '              RETURNING k.id_contacts, o.oldv, k.%1$I::text AS newv), '
    '     journal AS (SELECT JournalWrite(''shadowing_contacts'', coalesce(jsonb_agg(jsonb_build_object('
    '                   ''field'', $5, ''user'', $6, '
    '                   ''oldvalue'', left(CASE WHEN $8 = 1 THEN FieldMultiValue(''contacts'', $5, c.oldv) '
    '                                          ELSE c.oldv END, 250), '
    '                   ''newvalue'', $7, ''id_contacts'', c.id_contacts, '
    '                   ''date'', date_trunc(''minute'', getdate())) ORDER BY c.id_contacts), ''[]''::jsonb)) AS n '
    '                   FROM changed c WHERE c.oldv IS DISTINCT FROM c.newv) '
    'SELECT (SELECT count(*)::integer FROM changed) FROM journal',
    v_col, v_type, v_scope, v_match)
    INTO v_count
    USING v_pattern, v_filters, v_new, v_value, p_MyField::text, p_id_user, v_journal, coalesce(p_Guide, 0)::integer,
          coalesce(v_hits, '{}');
  RETURN QUERY SELECT v_count;
END
$$;
