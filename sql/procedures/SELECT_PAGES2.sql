SELECT tarvix_drop_routine('SELECT_PAGES2');
-- The rows of a page that all contacts got in a period (from p_DateBegin up
-- to p_DateEnd, both to the minute, the end excluded), newest first, with the
-- contact (PIC) and its naming field (PPZ: the field's value, or its guide
-- text for a guide field). Columns as SELECT_PAGES, through a cursor, named
-- as SELECT_PAGES names it. Every row is read, so the cursor is planned for
-- the whole result, as SELECT_PAGES's: planned for its first rows, a period
-- of a large page would be found by walking the whole page backwards
-- instead of through the record date's index.
CREATE FUNCTION SELECT_PAGES2(p_PageName varchar, p_id_contacts integer, p_FieldApp varchar,
    p_DateBegin timestamp, p_DateEnd timestamp, p_cursor refcursor DEFAULT NULL) RETURNS refcursor
LANGUAGE plpgsql
SET cursor_tuple_fraction = 1
AS $$
DECLARE
  c refcursor := p_cursor;
  v_app text := lower(btrim(coalesce(p_FieldApp, '')));
  v_ppz text := 'NULL::varchar';
BEGIN
  IF EXISTS (SELECT 1 FROM pg_attribute a WHERE a.attrelid = to_regclass('contacts') AND a.attnum > 0
                AND NOT a.attisdropped AND a.attname = v_app) THEN
    IF EXISTS (SELECT 1 FROM Field_Name f WHERE lower(btrim(f.Field)) = v_app AND coalesce(f.Guide, 0) = 1) THEN
      v_ppz := format('(SELECT mg.Value FROM MultiGuide mg WHERE mg.id = CASE WHEN btrim(k.%1$I::text) ~ ''^[0-9]{1,9}$'' '
                      'THEN btrim(k.%1$I::text)::integer END)', v_app);
    ELSE
      v_ppz := format('k.%I', v_app);
    END IF;
  END IF;
  OPEN c FOR EXECUTE format('SELECT %s, p.id_contacts AS PIC, %s AS PPZ FROM %I p '
                            'LEFT JOIN Contacts k ON k.id_contacts = p.id_contacts '
                            'WHERE p.daterecord >= date_trunc(''minute'', $1) AND p.daterecord < date_trunc(''minute'', $2) '
                            'ORDER BY p.id DESC',
                            PageSelectList(p_PageName), v_ppz, lower(btrim(p_PageName)))
    USING p_DateBegin, p_DateEnd;
  RETURN c;
END
$$;
