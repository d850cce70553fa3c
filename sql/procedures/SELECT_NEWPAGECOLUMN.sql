SELECT tarvix_drop_routine('SELECT_NEWPAGECOLUMN');
-- The first free column number of a page: above every number its columns
-- ever had (deleted ones and table columns included) and above every number
-- handed out before. The numbers p_Number .. p_Number + p_Count - 1 are
-- reserved at once in the page's own counter sequence, so two administrators
-- adding columns to one page at the same time never get the same number.
-- Runs with the owner's rights (it may make the counter).
CREATE FUNCTION SELECT_NEWPAGECOLUMN(p_Name varchar, INOUT p_Number integer DEFAULT NULL, p_Count integer DEFAULT 1)
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_page text := lower(btrim(p_Name));
  v_table regclass := to_regclass(quote_ident(lower(btrim(p_Name))));
  v_seq text := left(lower(btrim(p_Name)), 50) || '_columnno';
  v_used bigint;
  v_given bigint;
BEGIN
  PERFORM RequireCrmRight('menu:75', 'menu:76');
  IF v_page !~ '^[a-z_][a-z0-9_]{0,62}$' OR v_page LIKE 'pg\_%' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = format('Недопустимое имя закладки: %s.', p_Name);
  END IF;
  PERFORM pg_advisory_xact_lock(hashtext('SELECT_NEWPAGECOLUMN'), hashtext(v_page));
  SELECT coalesce(max(btrim(pf.Field)::bigint), 0) INTO v_used FROM PageField pf
   WHERE lower(btrim(pf.PageName)) = v_page AND btrim(pf.Field) ~ '^[0-9]{1,9}$';
  IF v_table IS NOT NULL THEN
    v_used := greatest(v_used, (SELECT coalesce(max(a.attname::bigint), 0) FROM pg_attribute a
                                 WHERE a.attrelid = v_table AND a.attnum > 0 AND NOT a.attisdropped
                                   AND a.attname ~ '^[0-9]{1,9}$'));
  END IF;
  EXECUTE format('CREATE SEQUENCE IF NOT EXISTS %I AS bigint MINVALUE 0 START 0', v_seq);
  v_given := coalesce(pg_sequence_last_value(quote_ident(v_seq)::regclass), 0);
  p_Number := greatest(v_used, v_given) + 1;
  PERFORM setval(quote_ident(v_seq)::regclass, p_Number + greatest(coalesce(p_Count, 1), 1) - 1, true);
END
$$;
