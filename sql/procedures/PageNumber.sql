SELECT tarvix_drop_routine('PageNumber');
-- A page number n that no page and no object ("pageforcont<n>") has, taken
-- from the counter Constants.PageNumber and reserved there: the counter moves
-- past it at once, so two administrators opening the new-page window at the
-- same time get two numbers. A number handed out and never used stays unused.
-- Runs with the owner's rights (the counter row is the owner's).
CREATE FUNCTION PageNumber(INOUT p_Number integer DEFAULT NULL)
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_n integer;
BEGIN
  PERFORM RequireCrmRight('menu:75');
  -- One number at a time, also while the counter row is still missing.
  PERFORM pg_advisory_xact_lock(hashtext('PageNumber'));
  SELECT coalesce(c.PageNumber, 0) INTO v_n FROM Constants c ORDER BY c.id LIMIT 1;
  IF NOT FOUND THEN
    INSERT INTO Constants (FilterNumber, PageNumber) VALUES (0, 0);
    v_n := 0;
  END IF;
  v_n := greatest(v_n, 0) + 1;
  WHILE to_regclass(quote_ident('pageforcont' || v_n)) IS NOT NULL
        OR EXISTS (SELECT 1 FROM pg_proc p WHERE p.pronamespace = 'public'::regnamespace
                      AND p.proname = 'pageforcont' || v_n)
        OR EXISTS (SELECT 1 FROM PageName pn WHERE lower(btrim(pn.Name)) = 'pageforcont' || v_n) LOOP
    v_n := v_n + 1;
  END LOOP;
  UPDATE Constants SET PageNumber = v_n WHERE id = (SELECT min(c.id) FROM Constants c);
  p_Number := v_n;
END
$$;
