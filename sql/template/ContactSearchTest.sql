SELECT tarvix_drop_routine('ContactSearchTest');
-- The test of one contact field (alias k for Contacts) against a search text
-- of the searches over several fields (the quick find and the search window
-- over all fields, the linked-table hits): a field is a hit exactly when the
-- search by that one field finds it, by the one rule of every way of asking
-- (tarvix_value_test): "*" at the ends of the text ask for the fields that
-- contain it, begin or end with it (tarvix_star_search), no "*" for the
-- fields equal to it; a number typed as users type it, a date as its whole
-- day (a time as its minute), a part of a date ("02.2024") as the date's
-- text holds it. A text that the field's kind cannot read, or that its
-- text form cannot hold (letters against a number), finds nothing there
-- instead of being refused, since the other fields may hold it.
--   id       for a guide search, the guide id the field holds (0 for none);
--   expr     the guide value's text for a guide search, the column else;
--   cond     the test, as SQL text that holds the search text as literals:
--            for a guide, the ids of the guide values that match, written
--            out as a list ("false" when none does); "false" when nothing
--            can match. It leaves the column bare where it can, so that the
--            field's index serves it.
--   slot, pattern  kept for older callers: 1 and NULL (cond needs no value).
-- A name that is not a column of Contacts, and a picture column, give no
-- cond: nothing is searched there.
CREATE FUNCTION ContactSearchTest(p_field varchar, p_guide integer, p_value varchar,
    OUT id text, OUT expr text, OUT cond text, OUT slot integer, OUT pattern text)
LANGUAGE plpgsql STABLE AS $$
DECLARE
  v_type regtype;
  v_cat text;
  v_col name;
  v_rest text;
  v_op text;
  v_form text;        -- the search text as the field's text form is compared with it
  v_chars text;       -- the characters that text form is written with
  v_ids integer[];
BEGIN
  slot := 1;
  SELECT s.value, s.op INTO v_rest, v_op FROM tarvix_star_search(p_value) s;
  SELECT a.atttypid::regtype, a.attname, t.typcategory::text INTO v_type, v_col, v_cat
    FROM pg_attribute a JOIN pg_type t ON t.oid = a.atttypid
   WHERE a.attrelid = 'contacts'::regclass AND a.attname = lower(trim(p_field)) AND a.attnum > 0
     AND NOT a.attisdropped;
  IF v_col IS NULL OR v_type = 'bytea'::regtype THEN
    RETURN;
  END IF;
  IF coalesce(p_guide, 0) = 1 THEN
    id := format('(CASE WHEN trim(k.%1$I::text) ~ ''^[0-9]{1,9}$'' THEN trim(k.%1$I::text)::integer ELSE 0 END)', v_col);
    expr := format('(SELECT mg.Value FROM MultiGuide mg WHERE mg.id = %s)', id);
    IF tarvix_is_empty(v_rest) THEN
      cond := tarvix_value_test(expr, 'S', v_op, v_rest);
    ELSE
      -- The guide values are few: their ids are looked up here, so that the
      -- statement tests the column against a list ("false" when no value
      -- matches, which leaves the other fields' tests to their indexes).
      EXECUTE 'SELECT array_agg(mg.id ORDER BY mg.id) FROM MultiGuide mg WHERE '
              || tarvix_value_test('mg.Value', 'S', v_op, v_rest) INTO v_ids;
      cond := CASE WHEN v_ids IS NULL THEN 'false' ELSE format('%s = ANY (%L::integer[])', id, v_ids) END;
    END IF;
    RETURN;
  END IF;
  expr := format('k.%I', v_col);
  IF v_cat NOT IN ('N', 'D') THEN
    v_cat := 'S';
  END IF;
  -- A mask that the field's text form cannot hold finds nothing there, and
  -- needs no reading of the column.
  IF v_op <> '=' AND NOT tarvix_is_empty(v_rest) THEN
    IF v_cat = 'N' THEN
      v_form := replace(tarvix_text_key(v_rest), '.', ',');
      v_chars := CASE WHEN v_type IN ('double precision'::regtype, 'real'::regtype) THEN '0123456789-,e+nainfity'
                      ELSE '0123456789-,e+' END;
    ELSIF v_cat = 'D' AND tarvix_user_date(v_rest) IS NULL THEN
      v_form := tarvix_text_key(v_rest);
      v_chars := '0123456789.: ';
    END IF;
    IF v_chars IS NOT NULL AND translate(v_form, v_chars, '') <> '' THEN
      cond := 'false';
      RETURN;
    END IF;
  END IF;
  BEGIN
    cond := '(' || tarvix_value_test(expr, v_cat, v_op, v_rest, p_field) || ')';
  EXCEPTION WHEN SQLSTATE 'TXV01' THEN
    -- The field's kind cannot read the text: the search by this field alone
    -- refuses it, the search over several fields finds nothing here.
    cond := 'false';
  END;
END
$$;
