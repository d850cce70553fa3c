SELECT tarvix_drop_routine('ContactSearchTest');
-- The test of one contact field (alias k for Contacts) against a search text,
-- for the searches that compare text forms:
--   id       for a guide search, the guide id the field holds (0 for none);
--   expr     the compared text: the guide value's text for a guide search, a
--            whole number for int and float columns, the server's default
--            date text for dates (NULL for an empty date, which no search
--            text matches), the text of any other column;
--   cond     "expr LIKE $<slot>" without regard to letter case, trailing
--            blanks ignored (tarvix_text_key); for
--            a guide, the ids of the guide values whose text is LIKE the
--            pattern, written out as a list; "false" when
--            the text cannot match the field's form at all (letters against
--            a number, say). Where the text form can match one value only,
--            the column is compared with that value instead, so that an
--            index of the column serves it: a valid date (its text holds
--            the minute, so every mask of it is that minute), a whole number
--            without a "*" (a float column: the numbers rounding to it);
--   slot     1 for the text pattern, 2 for the date pattern (date columns);
--   pattern  the value for that slot, as tarvix_text_key gives it: a leading
--            and a trailing "*" become "%", every other character stands for
--            itself ("%" and "_" too, escaped with "\"); for a date column, a
--            text that is
--            a valid date read as day.month.year (its "*" or "%" at either end
--            kept as "%") becomes that date's default text.
-- A name that is not a column of Contacts, and a picture column, give no
-- cond: nothing is searched there.
CREATE FUNCTION ContactSearchTest(p_field varchar, p_guide integer, p_value varchar,
    OUT id text, OUT expr text, OUT cond text, OUT slot integer, OUT pattern text)
LANGUAGE plpgsql STABLE AS $$
DECLARE
  v_type regtype;
  v_col name;
  v_rest text;
  v_lead boolean;
  v_trail boolean;
  v_date timestamp;
  v_chars text;       -- the characters the field's text form is written with
  v_ids integer[];
  v_exact text;       -- the one-value comparison of the column, when there is one
  v_num numeric;
BEGIN
  slot := 1;
  SELECT s.value, s.op IN ('contains', 'ends'), s.op IN ('contains', 'begins') INTO v_rest, v_lead, v_trail
    FROM tarvix_star_search(p_value) s;
  pattern := tarvix_like_literal(v_rest);
  SELECT a.atttypid::regtype, a.attname INTO v_type, v_col FROM pg_attribute a
   WHERE a.attrelid = 'contacts'::regclass AND a.attname = lower(trim(p_field)) AND a.attnum > 0
     AND NOT a.attisdropped;
  IF v_col IS NULL OR v_type = 'bytea'::regtype THEN
    RETURN;
  END IF;
  IF coalesce(p_guide, 0) = 1 THEN
    id := format('(CASE WHEN trim(k.%1$I::text) ~ ''^[0-9]{1,9}$'' THEN trim(k.%1$I::text)::integer ELSE 0 END)', v_col);
    expr := format('(SELECT mg.Value FROM MultiGuide mg WHERE mg.id = %s)', id);
  ELSIF v_type IN ('integer'::regtype, 'bigint'::regtype, 'smallint'::regtype) THEN
    expr := format('k.%I::text', v_col);
    v_chars := '0123456789-';
    -- A whole number typed as the column writes it, without a "*".
    IF NOT (v_lead OR v_trail) AND v_rest ~ '^(0|-?[1-9][0-9]{0,17})$' THEN
      v_exact := format('k.%I = %s::bigint', v_col, v_rest);
    END IF;
  ELSIF v_type IN ('double precision'::regtype, 'real'::regtype) THEN
    expr := format('round(k.%I::numeric)::text', v_col);
    v_chars := '0123456789-nainfity';
    -- The numbers that round to the whole number typed: those within half
    -- of it (and a hair more, for the digits a float loses on its way to
    -- numeric), tested by the rule itself.
    IF NOT (v_lead OR v_trail) AND v_rest ~ '^(0|-?[1-9][0-9]{0,17})$' THEN
      v_num := v_rest::numeric;
      v_exact := format('k.%1$I BETWEEN %2$s::double precision AND %3$s::double precision '
                        'AND round(k.%1$I::numeric) = %4$s', v_col,
                        v_num - 0.5 - (abs(v_num) + 1) * 1e-12, v_num + 0.5 + (abs(v_num) + 1) * 1e-12, v_num);
    END IF;
  ELSIF v_type IN ('timestamp without time zone'::regtype, 'timestamp with time zone'::regtype, 'date'::regtype) THEN
    expr := format('CASE WHEN NOT tarvix_is_empty(k.%1$I::timestamp) THEN sqlserver_date_text(k.%1$I::timestamp) END',
                   v_col);
    v_chars := '0123456789 :janfebmrpyulgsoctvdm';
    slot := 2;
    -- A valid date: day.month.year as the user types it, whatever the
    -- session's date style, or a date with its month's name ("Mar 5 2010"),
    -- which no date style reads otherwise.
    v_date := tarvix_user_date(v_rest);
    IF v_date IS NULL AND v_rest ~ '[0-9]' AND v_rest ~* '(jan|feb|mar|apr|may|jun|jul|aug|sep|oct|nov|dec)' THEN
      BEGIN
        v_date := v_rest::timestamp;
      EXCEPTION WHEN others THEN
        v_date := NULL;
      END;
    END IF;
    IF v_date IS NOT NULL AND isfinite(v_date) THEN
      v_date := date_trunc('minute', v_date);
      pattern := tarvix_like_literal(sqlserver_date_text(v_date));
      -- The text of a date is as long as every other date's: a mask of it
      -- finds that minute only, and the empty date nothing.
      v_exact := CASE WHEN tarvix_is_empty(v_date) THEN 'false'
                      ELSE format('k.%1$I >= %2$L::timestamp AND k.%1$I < %3$L::timestamp', v_col,
                                  v_date, v_date + interval '1 minute') END;
    END IF;
  ELSE
    expr := format('k.%I::text', v_col);
  END IF;
  pattern := tarvix_text_key((CASE WHEN v_lead THEN '%' ELSE '' END) || pattern || (CASE WHEN v_trail THEN '%' ELSE '' END));
  IF id IS NOT NULL THEN
    -- The guide values are few: their ids are looked up here, so that the
    -- statement tests the column against a list ("false" when no value
    -- matches, which leaves the other fields' tests to their indexes).
    SELECT array_agg(mg.id ORDER BY mg.id) INTO v_ids FROM MultiGuide mg WHERE tarvix_text_key(mg.Value) LIKE pattern;
    cond := CASE WHEN v_ids IS NULL THEN 'false' ELSE format('%s = ANY (%L::integer[])', id, v_ids) END;
  ELSIF v_exact IS NOT NULL THEN
    cond := '(' || v_exact || ')';
  ELSIF v_chars IS NOT NULL AND translate(pattern, '%\' || v_chars, '') <> '' THEN
    cond := 'false';
  ELSIF v_chars IS NOT NULL THEN
    cond := format('lower(%s) LIKE $%s', expr, slot);
  ELSE
    cond := format('tarvix_text_key(%s) LIKE $%s', expr, slot);
  END IF;
END
$$;
