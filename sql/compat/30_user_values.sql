-- How user values compare, in one place for every statement builder
-- (filters, simple and advanced reports, the contact search, duplicate
-- control, the MySQL import).

-- The form under which user texts are compared: letter case and trailing
-- blanks do not count (leading blanks do). IMMUTABLE, so that an index on
-- tarvix_text_key(column) serves equality tests.
CREATE OR REPLACE FUNCTION tarvix_text_key(v text) RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT lower(rtrim(v)) $$;

-- "Empty" for each kind of column: a text is NULL or blank; a date is NULL or
-- the stored empty date (a date-time before 1901 at midnight: 01.01.1900 as
-- the program writes it, 30.12.1899 of older data); a number is NULL.
CREATE OR REPLACE FUNCTION tarvix_is_empty(v text) RETURNS boolean
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT v IS NULL OR rtrim(v) = '' $$;

CREATE OR REPLACE FUNCTION tarvix_is_empty(v timestamp) RETURNS boolean
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$
  SELECT v IS NULL OR (v < timestamp '1901-01-01' AND v = date_trunc('day', v))
$$;

CREATE OR REPLACE FUNCTION tarvix_is_empty(v numeric) RETURNS boolean
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT v IS NULL $$;

CREATE OR REPLACE FUNCTION tarvix_is_empty(v double precision) RETURNS boolean
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT v IS NULL $$;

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

-- The condition "left op value" for a value a user typed, as SQL text (the
-- value becomes a literal): p_left is the compared expression, p_category the
-- pg_type category of its type ('S' text, 'D' date, 'N' number; anything else
-- compares as text), p_op one of = <> < > <= >=. Every builder asks here, so
-- that a condition finds the same contacts in filters and reports:
--   an empty value means "empty" (= finds the empty fields, <> the others);
--   texts compare as tarvix_text_key gives them, NULL as '';
--   dates are read as day.month.year, numbers with a decimal comma or point;
--   <> finds the empty fields too, the ordered operators never find an empty
--   date or number; a date or a number that cannot be read is refused with
--   the server's error for such input (22007, 22P02).
-- NULL for an unknown operator.
CREATE OR REPLACE FUNCTION tarvix_value_test(p_left text, p_category text, p_op text, p_value text)
RETURNS text
LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE AS $$
DECLARE
  v_op text := btrim(coalesce(p_op, ''));
  v_cat text := CASE WHEN p_category IN ('D', 'N') THEN p_category ELSE 'S' END;
  v_empty text;
  v_right text;
  v_date timestamp;
  v_num text;
BEGIN
  IF NOT v_op = ANY (ARRAY['=', '<>', '<', '>', '<=', '>=']) THEN
    RETURN NULL;
  END IF;
  v_empty := format('tarvix_is_empty(%s%s)', p_left, CASE v_cat WHEN 'S' THEN '::text' WHEN 'D' THEN '::timestamp' ELSE '' END);
  IF v_cat = 'S' THEN
    RETURN format('tarvix_text_key(coalesce(%s::text, '''')) %s %s', p_left, v_op,
                  CASE WHEN tarvix_is_empty(p_value) THEN '''''' ELSE format('tarvix_text_key(%L)', p_value) END);
  END IF;
  IF tarvix_is_empty(p_value) THEN
    RETURN CASE v_op WHEN '=' THEN v_empty WHEN '<>' THEN 'NOT ' || v_empty ELSE 'false' END;
  END IF;
  IF v_cat = 'D' THEN
    v_date := tarvix_user_date(p_value);
    IF v_date IS NULL THEN
      RAISE EXCEPTION 'invalid input syntax for type timestamp: "%"', p_value USING ERRCODE = 'invalid_datetime_format';
    END IF;
    v_right := format('%L::timestamp', to_char(v_date, 'YYYY-MM-DD HH24:MI:SS.US'));
  ELSE
    v_num := replace(replace(btrim(p_value), ' ', ''), ',', '.');
    IF v_num !~ '^[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?$' THEN
      RAISE EXCEPTION 'invalid input syntax for type numeric: "%"', p_value USING ERRCODE = 'invalid_text_representation';
    END IF;
    v_right := format('%L::numeric', v_num);
  END IF;
  RETURN format('(%s%s %s %s)', CASE v_op WHEN '<>' THEN v_empty || ' OR ' ELSE 'NOT ' || v_empty || ' AND ' END,
                p_left || CASE v_cat WHEN 'D' THEN '::timestamp' ELSE '' END, v_op, v_right);
END
$$;
