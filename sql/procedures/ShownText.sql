SELECT tarvix_drop_routine('ShownText');
-- A value as the program shows it, for pages and forms the server writes as
-- text: numbers with their whole digits in groups of three split by a
-- no-break space, a decimal comma and six decimals at most ("150 000,5"); dates as dd.mm.yyyy with the time when it is not
-- midnight ("05.03.2026 14:30"); a date before 1901 holds a time of day only
-- (the empty date 01.01.1900 shows empty).
CREATE FUNCTION ShownText(p_value timestamp) RETURNS text
LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE
    WHEN p_value IS NULL THEN NULL
    WHEN p_value::time = '00:00' AND extract(year FROM p_value) < 1901 THEN ''
    WHEN extract(year FROM p_value) < 1901
      THEN to_char(p_value, CASE WHEN extract(second FROM p_value) >= 1 THEN 'HH24:MI:SS' ELSE 'HH24:MI' END)
    WHEN p_value::time = '00:00' THEN to_char(p_value, 'DD.MM.YYYY')
    ELSE to_char(p_value, CASE WHEN extract(second FROM p_value) >= 1 THEN 'DD.MM.YYYY HH24:MI:SS'
                               ELSE 'DD.MM.YYYY HH24:MI' END) END
$$;

CREATE FUNCTION ShownText(p_value date) RETURNS text
LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE WHEN p_value IS NULL THEN NULL
              WHEN extract(year FROM p_value) < 1901 THEN ''
              ELSE to_char(p_value, 'DD.MM.YYYY') END
$$;

-- A number as the program reads it (a float) and shows it: fifteen
-- significant digits, rounded half away from zero to six decimals, no
-- trailing zeros, the whole digits grouped by three; a value below half a
-- millionth shows "0".
CREATE FUNCTION ShownText(p_value double precision) RETURNS text
LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE WHEN p_value IS NULL THEN NULL
              WHEN p_value = 'NaN'::float8 OR p_value IN ('Infinity'::float8, '-Infinity'::float8) THEN p_value::text
              ELSE (SELECT regexp_replace(split_part(s.t, '.', 1), '([0-9])(?=([0-9]{3})+$)', '\1' || chr(160), 'g')
                           || CASE WHEN strpos(s.t, '.') > 0 THEN ',' || split_part(s.t, '.', 2) ELSE '' END
                      FROM (SELECT trim_scale(round(p_value::numeric, 6))::text AS t) s) END
$$;

CREATE FUNCTION ShownText(p_value numeric) RETURNS text
LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE WHEN p_value IS NULL THEN NULL
              WHEN p_value = 'NaN'::numeric OR abs(p_value) > 1e300 THEN p_value::text
              ELSE ShownText(p_value::float8) END
$$;

-- Column p_column of a row turned into JSON (to_jsonb(row)), written as its
-- column of table p_table is shown; a column the table lacks reads as the
-- JSON's own text.
CREATE FUNCTION ShownText(p_row jsonb, p_column text, p_table text) RETURNS text
LANGUAGE plpgsql STABLE AS $$
DECLARE
  v_name text := lower(trim(p_column));
  v_text text := p_row ->> lower(trim(p_column));
  v_type text;
BEGIN
  IF v_text IS NULL THEN
    RETURN NULL;
  END IF;
  SELECT format_type(a.atttypid, NULL) INTO v_type FROM pg_attribute a
   WHERE a.attrelid = to_regclass(quote_ident(lower(trim(p_table)))) AND a.attname = v_name
     AND a.attnum > 0 AND NOT a.attisdropped;
  RETURN CASE
    WHEN v_type LIKE 'timestamp%' THEN ShownText(v_text::timestamp)
    WHEN v_type = 'date' THEN ShownText(v_text::date)
    WHEN v_type IN ('double precision', 'real') THEN ShownText(v_text::float8)
    WHEN v_type = 'numeric' THEN ShownText(v_text::numeric)
    ELSE v_text END;
END
$$;
