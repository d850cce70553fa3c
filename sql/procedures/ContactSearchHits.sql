SELECT tarvix_drop_routine('ContactSearchHits');
-- The contacts whose fields match a search text, for the contact searches:
-- their ids, ascending. Runs with the owner's rights on the table itself, so
-- that the search indexes serve every login alike (an ordinary login reads
-- contacts through the view tarvix_masked.contacts, whose masked columns no
-- index knows), and applies that view's rules itself for the CRM user of
-- the connection: a field hidden from him (tarvix_hidden_columns) is never
-- tested, and a contact hidden from him by its folders (as
-- tarvix_hidden_contacts has it) is never returned. The statement is built here from the fields' names,
-- each checked to be a column of Contacts (ContactSearchTest), and the text
-- is passed as a value.
--   p_fields, p_guides  the fields (Contacts columns) and their guide marks
--                       (1: the guide text is tested);
--   p_op                NULL: a hit matches any of the fields by its text
--                       form (ContactSearchTest: "*" at the ends of p_value
--                       stand for any text); else the first field alone by
--                       the one rule of every way of asking (tarvix_value_test
--                       with p_op: =, contains, begins, ends...), where a value
--                       the rule cannot read is refused (TXV01, naming
--                       p_caption).
CREATE FUNCTION ContactSearchHits(p_fields text[], p_guides integer[], p_value text, p_op text DEFAULT NULL,
                                  p_caption text DEFAULT NULL)
RETURNS integer[]
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_hidden constant text[] := coalesce(tarvix_hidden_columns(), '{}');
  v_conds text[] := '{}';
  v_text_pattern text;
  v_date_pattern text;
  v_field text;
  v_guide integer;
  v_type regtype;
  v_ids integer[];
  t record;
BEGIN
  FOR i IN 1 .. coalesce(cardinality(p_fields), 0) LOOP
    v_field := lower(btrim(p_fields[i]));
    v_guide := coalesce(p_guides[i], 0);
    CONTINUE WHEN v_field = ANY (v_hidden);
    SELECT * INTO t FROM ContactSearchTest(v_field, v_guide, CASE WHEN p_op IS NULL THEN p_value ELSE '' END);
    CONTINUE WHEN t.expr IS NULL;
    IF p_op IS NULL THEN
      CONTINUE WHEN t.cond IS NULL;
      v_conds := v_conds || t.cond;
      IF t.slot = 2 THEN v_date_pattern := t.pattern; ELSE v_text_pattern := t.pattern; END IF;
    ELSE
      SELECT a.atttypid::regtype INTO v_type FROM pg_attribute a
       WHERE a.attrelid = 'contacts'::regclass AND a.attname = v_field AND a.attnum > 0 AND NOT a.attisdropped;
      v_conds := ARRAY[tarvix_value_test(CASE WHEN t.id IS NULL THEN format('k.%I', v_field) ELSE t.expr END,
                                         CASE WHEN t.id IS NULL
                                              THEN (SELECT pt.typcategory::text FROM pg_type pt WHERE pt.oid = v_type)
                                              ELSE 'S' END,
                                         p_op, p_value, coalesce(p_caption, v_field))];
      EXIT;
    END IF;
  END LOOP;
  IF cardinality(v_conds) = 0 OR v_conds[1] IS NULL THEN
    RETURN '{}';
  END IF;
  EXECUTE 'SELECT coalesce(array_agg(k.id_contacts ORDER BY k.id_contacts), ''{}'') FROM public.contacts k WHERE ('
          || array_to_string(v_conds, ' OR ') || ')'
    INTO v_ids
    USING v_text_pattern, v_date_pattern;
  IF CrmAdministrator() THEN
    RETURN v_ids;
  END IF;
  RETURN ContactsNotHidden(v_ids, tarvix_denied_folders());
END
$$;
