-- How user values compare, in one place for every statement builder
-- (filters, simple and advanced reports, the contact search, duplicate
-- control, the MySQL import).

-- The blanks that never count at the end of a user's text: blank, tab,
-- no-break space and line ends (values imported from other programs carry
-- them).
CREATE OR REPLACE FUNCTION tarvix_rtrim_blanks(v text) RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT rtrim(v, E' \t\r\n\u00a0') $$;

-- The form under which user texts are compared: letter case and trailing
-- blanks do not count (leading blanks do). IMMUTABLE, so that an index on
-- tarvix_text_key(column) serves equality tests and, with trigrams, the
-- "contains" tests.
CREATE OR REPLACE FUNCTION tarvix_text_key(v text) RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT lower(tarvix_rtrim_blanks(v)) $$;

-- "Empty" for each kind of column: a text is NULL or blank; a date is NULL or
-- one of the two stored empty dates (01.01.1900 as the program writes it,
-- 30.12.1899 of older data; a time of day on those days is a value); a
-- number is NULL.
CREATE OR REPLACE FUNCTION tarvix_is_empty(v text) RETURNS boolean
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT v IS NULL OR tarvix_rtrim_blanks(v) = '' $$;

CREATE OR REPLACE FUNCTION tarvix_is_empty(v timestamp) RETURNS boolean
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$
  SELECT v IS NULL OR v IN (timestamp '1900-01-01', timestamp '1899-12-30')
$$;

CREATE OR REPLACE FUNCTION tarvix_is_empty(v numeric) RETURNS boolean
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT v IS NULL $$;

CREATE OR REPLACE FUNCTION tarvix_is_empty(v double precision) RETURNS boolean
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT v IS NULL $$;

-- A number typed by a user: digits with an optional sign, a decimal comma or
-- point, blanks (also no-break ones) between groups of digits: "1,5",
-- "-7.0", "1 000 000". NULL when the text is no such number or lies beyond
-- what a column of numbers holds (no exponents: "1e5" is no number here).
CREATE OR REPLACE FUNCTION tarvix_user_number(v text) RETURNS numeric
LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE AS $$
DECLARE
  t text := translate(btrim(coalesce(v, ''), E' \t\u00a0\u202f'), ',', '.');
  n numeric;
BEGIN
  t := regexp_replace(t, E'(\\d)[ \u00a0\u202f\u2009]+(?=\\d)', '\1', 'g');
  IF t !~ '^[-+]?(\d+(\.\d*)?|\.\d+)$' THEN
    RETURN NULL;
  END IF;
  n := t::numeric;
  PERFORM n::double precision;
  RETURN n;
EXCEPTION WHEN numeric_value_out_of_range THEN
  RETURN NULL;
END
$$;

-- A LIKE pattern (escape character "\") that finds the user's text as it is
-- typed: "%", "_" and "\" in it match only themselves.
CREATE OR REPLACE FUNCTION tarvix_like_literal(v text) RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$
  SELECT replace(replace(replace(coalesce(v, ''), '\', '\\'), '%', '\%'), '_', '\_')
$$;

-- The text form of a date that "contains" tests read: day.month.year, with
-- the time of day when it has one; '' for an empty date.
CREATE OR REPLACE FUNCTION tarvix_date_text(v timestamp) RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$
  SELECT CASE WHEN tarvix_is_empty(v) THEN ''
              WHEN v = date_trunc('day', v) THEN to_char(v, 'DD.MM.YYYY')
              ELSE to_char(v, 'DD.MM.YYYY HH24:MI') END
$$;

-- A date (with an optional time) typed by a user, read as day.month.year
-- whatever the session's date style: "5.3.2010", "05/03/2010 14:07",
-- "05-03-10" (a two-digit year below 50 is 20xx, else 19xx); the unambiguous
-- "2010-03-05" is read too. NULL when the text is no valid date.
CREATE OR REPLACE FUNCTION tarvix_user_date(v text) RETURNS timestamp
LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE AS $$
DECLARE
  p text[];
  y integer;
BEGIN
  p := regexp_match(btrim(coalesce(v, '')),
         '^(\d{1,2})[./-](\d{1,2})[./-](\d{4}|\d{2})(?:[ T]+(\d{1,2}):(\d{2})(?::(\d{2}(?:\.\d+)?))?)?$');
  IF p IS NOT NULL THEN
    y := p[3]::integer;
    IF length(p[3]) = 2 THEN
      y := y + CASE WHEN y < 50 THEN 2000 ELSE 1900 END;
    END IF;
    p := ARRAY[y::text, p[2], p[1], p[4], p[5], p[6]];
  ELSE
    p := regexp_match(btrim(coalesce(v, '')),
           '^(\d{4})-(\d{1,2})-(\d{1,2})(?:[ T]+(\d{1,2}):(\d{2})(?::(\d{2}(?:\.\d+)?))?)?$');
    IF p IS NULL THEN
      RETURN NULL;
    END IF;
  END IF;
  RETURN make_timestamp(p[1]::integer, p[2]::integer, p[3]::integer,
                        coalesce(p[4], '0')::integer, coalesce(p[5], '0')::integer,
                        coalesce(p[6], '0')::double precision);
EXCEPTION WHEN datetime_field_overflow OR invalid_datetime_format OR numeric_value_out_of_range THEN
  RETURN NULL;
END
$$;

-- Refuses a value that the rule cannot read, in the words the user sees
-- (SQLSTATE TXV01): the field's caption and the value as typed.
CREATE OR REPLACE FUNCTION tarvix_unreadable_value(p_caption text, p_value text, p_category text)
RETURNS void
LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE AS $$
BEGIN
  RAISE EXCEPTION USING ERRCODE = 'TXV01',
    MESSAGE = format('Значение «%s» в поле «%s» не является %s.', p_value, coalesce(nullif(btrim(p_caption), ''), '?'),
                     CASE p_category WHEN 'D' THEN 'датой' ELSE 'числом' END);
END
$$;

-- The condition "left op value" for a value a user typed, as SQL text (the
-- value becomes a literal). Every way of asking (filters, simple and advanced
-- reports, the contact search and its field-by-field form, the quick find,
-- duplicate control) builds its conditions here, so that one question gets
-- one answer everywhere.
--   p_left      the compared expression;
--   p_category  the pg_type category of its type ('S' text, 'D' date, 'N'
--               number; anything else compares as text);
--   p_op        = <> < > <= >=, or contains, begins, ends;
--   p_caption   the field's caption, named when the value is refused.
-- The rule:
--   texts compare as tarvix_text_key gives them (no letter case, no trailing
--   blanks, tabs or no-break spaces);
--   an empty value means "empty" (= finds the empty fields, <> the others,
--   the ordered operators nothing); contains, begins and ends with an empty
--   value find every field that is not empty;
--   contains, begins and ends take the typed text literally ("%" and "_"
--   are characters); a number's text has a decimal comma, a date's is
--   tarvix_date_text; on a date field a value that reads as a date asks for
--   that date as = does;
--   a date typed without a time is the whole day, with a time that minute;
--   dates read day first whatever the session's date style;
--   numbers take a decimal comma or point and blanks between digit groups;
--   <> finds the empty fields too, = and the ordered operators never find
--   an empty date or number;
--   a date or a number that cannot be read is refused (tarvix_unreadable_value).
-- The conditions leave the column bare where they can, so that an index on
-- it (or on tarvix_text_key of it) can serve them. NULL for an unknown
-- operator.
CREATE OR REPLACE FUNCTION tarvix_value_test(p_left text, p_category text, p_op text, p_value text, p_caption text)
RETURNS text
LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE AS $$
DECLARE
  v_op text := lower(btrim(coalesce(p_op, '')));
  v_cat text := CASE WHEN p_category IN ('D', 'N') THEN p_category ELSE 'S' END;
  v_left text;
  v_empty text;
  v_text text;
  v_pattern text;
  v_first timestamp;
  v_next timestamp;
  v_from text;
  v_to text;
  v_num numeric;
BEGIN
  IF NOT v_op = ANY (ARRAY['=', '<>', '<', '>', '<=', '>=', 'contains', 'begins', 'ends']) THEN
    RETURN NULL;
  END IF;
  v_left := format('(%s)%s', p_left, CASE v_cat WHEN 'S' THEN '::text' WHEN 'D' THEN '::timestamp' ELSE '' END);
  v_empty := format('tarvix_is_empty(%s)', v_left);

  -- An empty value asks whether the field is empty.
  IF tarvix_is_empty(p_value) THEN
    RETURN CASE WHEN v_op = '=' THEN v_empty
                WHEN v_op IN ('<', '>', '<=', '>=') THEN 'false'
                ELSE 'NOT ' || v_empty END;
  END IF;

  -- A date: the span of the day or of the minute typed.
  IF v_cat = 'D' THEN
    v_first := tarvix_user_date(p_value);
    IF v_first IS NULL OR NOT isfinite(v_first) THEN
      IF v_op NOT IN ('contains', 'begins', 'ends') THEN
        PERFORM tarvix_unreadable_value(p_caption, p_value, 'D');
      END IF;
    ELSE
      IF v_op IN ('contains', 'begins', 'ends') THEN
        v_op := '=';
      END IF;
      IF p_value ~ '\d:\d' THEN
        v_first := date_trunc('minute', v_first);
        v_next := v_first + interval '1 minute';
      ELSE
        v_next := v_first + interval '1 day';
      END IF;
      v_from := format('%s >= %L::timestamp', v_left, to_char(v_first, 'YYYY-MM-DD HH24:MI:SS'));
      v_to := format('%s < %L::timestamp', v_left, to_char(v_next, 'YYYY-MM-DD HH24:MI:SS'));
      RETURN CASE v_op
        WHEN '=' THEN format('(NOT %s AND %s AND %s)', v_empty, v_from, v_to)
        WHEN '<>' THEN format('(%s OR NOT (%s AND %s))', v_empty, v_from, v_to)
        WHEN '<' THEN format('(NOT %s AND %s < %L::timestamp)', v_empty, v_left, to_char(v_first, 'YYYY-MM-DD HH24:MI:SS'))
        WHEN '<=' THEN format('(NOT %s AND %s)', v_empty, v_to)
        WHEN '>' THEN format('(NOT %s AND %s >= %L::timestamp)', v_empty, v_left, to_char(v_next, 'YYYY-MM-DD HH24:MI:SS'))
        ELSE format('(NOT %s AND %s)', v_empty, v_from) END;
    END IF;
  END IF;

  -- A number.
  IF v_cat = 'N' THEN
    IF v_op NOT IN ('contains', 'begins', 'ends') THEN
      v_num := tarvix_user_number(p_value);
      IF v_num IS NULL THEN
        PERFORM tarvix_unreadable_value(p_caption, p_value, 'N');
      END IF;
      RETURN CASE v_op WHEN '<>' THEN format('(%s IS NULL OR %s <> %L::numeric)', v_left, v_left, v_num::text)
                       ELSE format('(%s %s %L::numeric)', v_left, v_op, v_num::text) END;
    END IF;
    v_text := replace(tarvix_text_key(p_value), '.', ',');
  END IF;

  -- A mask: the typed text anywhere, at the start or at the end.
  IF v_op IN ('contains', 'begins', 'ends') THEN
    v_pattern := tarvix_like_literal(coalesce(v_text, tarvix_text_key(p_value)));
    v_pattern := CASE v_op WHEN 'contains' THEN '%' || v_pattern || '%'
                           WHEN 'begins' THEN v_pattern || '%' ELSE '%' || v_pattern END;
    RETURN format('(%s LIKE %L)',
                  CASE v_cat WHEN 'D' THEN format('tarvix_date_text(%s)', v_left)
                             WHEN 'N' THEN format('replace(%s::text, ''.'', '','')', v_left)
                             ELSE format('tarvix_text_key(%s)', v_left) END,
                  v_pattern);
  END IF;

  -- Text: the compared forms (NULL as '' for <> and the ordered operators).
  IF v_op = '=' THEN
    RETURN format('(tarvix_text_key(%s) = %L)', v_left, tarvix_text_key(p_value));
  END IF;
  RETURN format('(tarvix_text_key(coalesce(%s, '''')) %s %L)', v_left, v_op, tarvix_text_key(p_value));
END
$$;

-- The same without a caption: a value refused names no field.
CREATE OR REPLACE FUNCTION tarvix_value_test(p_left text, p_category text, p_op text, p_value text)
RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT tarvix_value_test(p_left, p_category, p_op, p_value, NULL) $$;

-- A search text of the contact search and the quick find, whose "*" at an
-- end stands for any text there: the text between them and what it asks
-- (contains with both, begins with one at its end, ends with one at its
-- start, = without one).
CREATE OR REPLACE FUNCTION tarvix_star_search(p_value text, OUT value text, OUT op text)
LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE AS $$
DECLARE
  v_lead boolean;
  v_trail boolean;
BEGIN
  value := coalesce(p_value, '');
  v_lead := left(value, 1) = '*';
  IF v_lead THEN
    value := substr(value, 2);
  END IF;
  v_trail := right(value, 1) = '*';
  IF v_trail THEN
    value := left(value, -1);
  END IF;
  op := CASE WHEN v_lead AND v_trail THEN 'contains' WHEN v_lead THEN 'ends' WHEN v_trail THEN 'begins' ELSE '=' END;
END
$$;

-- The index of one contact field's "contains" tests: a trigram index
-- (pg_trgm) on the form the rule compares, tarvix_text_key(column), so that
-- "LIKE '%…%'" reads only the contacts that may hold the text instead of the
-- whole table. The rule itself stays in the statements: the index only
-- narrows down the rows they test. A guide field (Field_Name.Guide) also
-- gets an index of the guide id its text holds, which the searches test
-- against the ids of the matching guide values; a field that is no guide
-- (any more) loses that index. A number or date field gets a plain index
-- of the column, which serves the searches that compare it with one value
-- or a span of them. A text field that is no guide and whose values are
-- short enough for a B-tree (varchar or char of at most 600 characters) also
-- gets an index in the order the contacts grid sorts a big folder by it (the
-- field, then the contact number), so that the grid's first sorted rows walk
-- that index instead of sorting the folder whole; a guide field's grid column
-- shows the guide text, which that index does not order, so it has none.
-- p_field names one field (a new or a converted one);
-- NULL makes the indexes of every field of Field_Name that has none yet.
-- Without pg_trgm in the database no trigram index is made: the tests then
-- read the whole table, and a warning in the server's log says so.
CREATE OR REPLACE FUNCTION tarvix_contact_search_index(p_field text DEFAULT NULL) RETURNS void
LANGUAGE plpgsql SET search_path = public, pg_temp AS $$
DECLARE
  r record;
  v_schema name;
BEGIN
  IF to_regclass('public.contacts') IS NULL OR to_regclass('public.field_name') IS NULL THEN
    RETURN;
  END IF;
  SELECT n.nspname INTO v_schema FROM pg_extension e JOIN pg_namespace n ON n.oid = e.extnamespace
   WHERE e.extname = 'pg_trgm';
  IF v_schema IS NULL THEN
    RAISE WARNING 'pg_trgm is not installed in database "%": contact searches and "contains" filters read the whole '
                  'contacts table', current_database();
  END IF;
  FOR r IN
    SELECT a.attname, CASE WHEN octet_length(a.attname) <= 40 THEN a.attname ELSE md5(a.attname) END AS short,
           EXISTS (SELECT 1 FROM public.Field_Name f WHERE lower(btrim(f.Field)) = a.attname AND f.Guide = 1) AS guide,
           t.typcategory AS cat,
           t.typname IN ('varchar', 'bpchar') AND a.atttypmod BETWEEN 5 AND 604 AS short_text
      FROM pg_attribute a JOIN pg_type t ON t.oid = a.atttypid
     WHERE a.attrelid = 'public.contacts'::regclass AND a.attnum > 0 AND NOT a.attisdropped
       AND t.typcategory IN ('S', 'N', 'D') AND a.attname <> 'id_contacts'
       AND (p_field IS NULL OR a.attname = lower(btrim(p_field)))
       AND EXISTS (SELECT 1 FROM public.Field_Name f WHERE lower(btrim(f.Field)) = a.attname)
  LOOP
    IF r.cat <> 'S' THEN
      EXECUTE format('CREATE INDEX IF NOT EXISTS %I ON public.contacts (%I)', 'contacts_value_' || r.short, r.attname);
      CONTINUE;
    END IF;
    IF v_schema IS NOT NULL THEN
      EXECUTE format('CREATE INDEX IF NOT EXISTS %I ON public.contacts USING gin (tarvix_text_key(%I::text) %I.gin_trgm_ops)',
                     'contacts_search_' || r.short, r.attname, v_schema);
    END IF;
    IF r.short_text AND NOT r.guide THEN
      EXECUTE format('CREATE INDEX IF NOT EXISTS %I ON public.contacts (%I, id_contacts)', 'contacts_order_' || r.short,
                     r.attname);
    ELSE
      EXECUTE format('DROP INDEX IF EXISTS public.%I', 'contacts_order_' || r.short);
    END IF;
    -- The guide id as ContactSearchTest reads it.
    IF r.guide THEN
      EXECUTE format('CREATE INDEX IF NOT EXISTS %I ON public.contacts ((CASE WHEN trim(%2$I::text) ~ ''^[0-9]{1,9}$'' '
                     'THEN trim(%2$I::text)::integer ELSE 0 END))', 'contacts_guide_' || r.short, r.attname);
    ELSE
      EXECUTE format('DROP INDEX IF EXISTS public.%I', 'contacts_guide_' || r.short);
    END IF;
  END LOOP;
END
$$;
