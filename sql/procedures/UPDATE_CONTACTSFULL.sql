SELECT tarvix_drop_routine('UPDATE_CONTACTSFULL');
-- Replaces the value of one field over the contacts that sit in a folder (and,
-- with p_id_filters > 0, in that filter's result) and whose value matches
-- p_value ("*" for any text); journals each change first. KOL: the number of
-- contacts changed, 0 when the field does not exist. Dates are read day
-- first.
CREATE FUNCTION UPDATE_CONTACTSFULL(p_id_user integer, p_MyField varchar, p_value varchar, p_newvalue varchar,
                                    p_Guide smallint, p_id_filters integer DEFAULT -1)
RETURNS TABLE (KOL integer)
LANGUAGE plpgsql AS $$
DECLARE
  v_value text := replace(coalesce(p_value, ''), '*', '%');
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
    v_scope := v_scope || ' AND k.id_contacts IN (SELECT fr.id_contacts FROM FILTERS_RESULT fr WHERE fr.id_filters = $2)';
  END IF;

  -- The journal; a guide field's new value is written as its guide text.
  IF p_Guide = 1 THEN
    EXECUTE 'SELECT FieldMultiValue($1, $2, $3)::text' INTO v_journal USING 'contacts'::varchar, p_MyField, p_newvalue;
  END IF;
  EXECUTE format('INSERT INTO Shadowing_Contacts (Field, "user", NewValue, id_contacts, date) '
                 'SELECT $3, $4, $5, k.id_contacts, date_trunc(''minute'', getdate()) FROM Contacts k '
                 'WHERE %s AND k.%I::varchar(250) %s $1 ORDER BY k.id_contacts',
                 v_scope, v_col, CASE WHEN p_Guide = 1 THEN '=' ELSE 'LIKE' END)
    USING v_value, v_filters, p_MyField, p_id_user, v_journal;

  IF p_Guide = 1 THEN
    IF v_new = '-1' THEN v_new := ''; END IF;
    IF v_value = '-1' THEN v_value := ''; END IF;
  END IF;
  v_new := coalesce(v_new, '');
  IF v_new = '' AND v_code <> 167 THEN
    -- An empty text stands for the type's empty value.
    v_new := CASE WHEN v_code = 61 THEN '1900-01-01' ELSE '0' END;
  END IF;

  v_match := CASE
    WHEN v_code = 167 THEN format('coalesce(k.%I::text, '''') LIKE $1', v_col)
    WHEN v_code = 61 AND v_value = '' THEN format('(k.%1$I = timestamp ''1900-01-01'' OR extract(year FROM k.%1$I) < 1901)', v_col)
    WHEN v_code = 61 THEN format('k.%I = CAST($1 AS timestamp)', v_col)
    WHEN v_value = '' THEN format('(k.%1$I::text LIKE '''' OR k.%1$I IS NULL)', v_col)
    ELSE format('k.%I::text LIKE $1', v_col) END;

  EXECUTE format('UPDATE Contacts k SET %I = CAST($3 AS %s) WHERE %s AND %s', v_col, v_type, v_scope, v_match)
    USING v_value, v_filters, v_new;
  GET DIAGNOSTICS v_count = ROW_COUNT;
  RETURN QUERY SELECT v_count;
END
$$;
