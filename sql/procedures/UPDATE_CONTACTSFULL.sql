SELECT tarvix_drop_routine('UPDATE_CONTACTSFULL');
-- Replaces the value of one field over the contacts that sit in a folder (and,
-- with p_id_filters > 0, in that filter's result of this session) and whose value matches
-- p_value: "*" stands for any text, every other character for itself (a typed
-- "%", "_" or "\" included); text is matched without regard to letter case.
-- Each contact whose stored value the replacement changes gets one journal
-- row with its old and its new value (guide fields as guide texts), written
-- in the same statement as the change, so the journal and the contacts never
-- disagree. KOL: the number of contacts changed, 0 when the field does not
-- exist. Dates are read day first.
CREATE FUNCTION UPDATE_CONTACTSFULL(p_id_user integer, p_MyField varchar, p_value varchar, p_newvalue varchar,
                                    p_Guide smallint, p_id_filters integer DEFAULT -1)
RETURNS TABLE (KOL integer)
LANGUAGE plpgsql AS $$
DECLARE
  v_value text := coalesce(p_value, '');
  v_pattern text;
  v_new text := p_newvalue;
  v_filters integer := coalesce(p_id_filters, 0);
  v_col text := lower(trim(p_MyField));
  v_type text;
  v_code integer;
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
  v_code := CASE WHEN v_type LIKE 'character%' OR v_type = 'text' THEN 167
                 WHEN v_type LIKE 'timestamp%' OR v_type = 'date' THEN 61
                 ELSE 0 END;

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
  v_new := coalesce(v_new, '');
  IF v_new = '' AND v_code <> 167 THEN
    -- An empty text stands for the type's empty value.
    v_new := CASE WHEN v_code = 61 THEN '1900-01-01' ELSE '0' END;
  END IF;
  -- The typed pattern: LIKE's own wildcards and escape taken literally, "*" for any text.
  v_pattern := replace(replace(replace(replace(v_value, '\', '\\'), '%', '\%'), '_', '\_'), '*', '%');

  v_match := CASE
    WHEN v_code = 167 THEN format('coalesce(k.%I::text, '''') ILIKE $1', v_col)
    WHEN v_code = 61 AND v_value = '' THEN format('(k.%1$I = timestamp ''1900-01-01'' OR extract(year FROM k.%1$I) < 1901)', v_col)
    WHEN v_code = 61 THEN format('k.%I = CAST($4 AS timestamp)', v_col)
    WHEN v_value = '' THEN format('(k.%1$I::text ILIKE '''' OR k.%1$I IS NULL)', v_col)
    ELSE format('k.%I::text ILIKE $1', v_col) END;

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
    USING v_pattern, v_filters, v_new, v_value, p_MyField::text, p_id_user, v_journal, coalesce(p_Guide, 0)::integer;
  RETURN QUERY SELECT v_count;
END
$$;
