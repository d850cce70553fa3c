SELECT tarvix_drop_routine('ChangePageColumnType');
-- Changes the type of the page column PageField.id = p_id to the type word
-- p_TypeSql (a field_type Field_Type_Sql), keeping its data. Every row's
-- value is first archived as text in HistoryChangeTextType (one row per page
-- row, one moment for all); the archive stays when the change fails. A text
-- column is first made a varchar(250) column; when its values then do not
-- convert to the wanted type it stays a string column. Res: 0 converted;
-- 1 left as varchar(250), Msg the server's conversion message; 2 nothing
-- converted, Msg the server's message. Refusals before anything changes:
-- 22001 (a text value longer than 250 characters would be cut), 22023 (no
-- such column or type), 55P03 (others hold the page table longer than a few
-- seconds).
CREATE FUNCTION ChangePageColumnType(p_id integer, p_TypeSql varchar, p_id_user integer)
RETURNS TABLE (Res integer, Msg varchar)
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp SET lock_timeout = '3s' AS $$
DECLARE
  v_page text;
  v_col text;
  v_type text;
  v_from text;
  v_using text;
  v_now timestamp := date_trunc('minute', localtimestamp);
  v_word varchar := btrim(coalesce(p_TypeSql, ''));
BEGIN
  -- For whoever holds the right that shows the command: the page editor (menu item 76) shows the change of a column's type.
  PERFORM RequireCrmRight('menu:76');
  -- The archive names the connection's CRM user (ActingCrmUser).
  p_id_user := ActingCrmUser(p_id_user);
  SELECT c.relname, a.attname, format_type(a.atttypid, a.atttypmod) INTO v_page, v_col, v_from
    FROM PageField pf
    JOIN pg_class c ON c.oid = to_regclass(lower(btrim(pf.PageName)))
    JOIN pg_attribute a ON a.attrelid = c.oid AND a.attname = btrim(pf.Field) AND a.attnum > 0 AND NOT a.attisdropped
   WHERE pf.id = p_id;
  IF v_page IS NULL OR v_word IN ('', '1') OR lower(v_word) IN ('guiim', 'link') THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'Нет такого поля закладки или типа поля.';
  END IF;
  v_type := ColumnTypeSql(v_word);
  BEGIN
    EXECUTE format('LOCK TABLE %I IN ACCESS EXCLUSIVE MODE', v_page);
  EXCEPTION WHEN lock_not_available THEN
    RAISE EXCEPTION USING ERRCODE = '55P03',
      MESSAGE = 'С закладкой сейчас работают другие пользователи. Повторите попытку позже.';
  END;
  IF v_from = 'text' THEN
    EXECUTE format('SELECT EXISTS (SELECT 1 FROM %I WHERE length(%I) > 250)', v_page, v_col) INTO STRICT v_using;
    IF v_using::boolean THEN
      RAISE EXCEPTION USING ERRCODE = '22001',
        MESSAGE = 'Данные невозможно преобразовать даже в "Строку", операция отменена.';
    END IF;
  END IF;
  EXECUTE format('INSERT INTO HistoryChangeTextType (id_page, DateChange, id_user, Field, Page, id_contacts, StrValue) '
                 'SELECT p.id, $1, $2, $3, $4, p.id_contacts::varchar, p.%I::varchar(250) FROM %I p', v_col, v_page)
    USING v_now, p_id_user, v_col, v_page;
  IF v_from = 'text' THEN
    EXECUTE format('ALTER TABLE %I ALTER COLUMN %I TYPE varchar(250)', v_page, v_col);
    v_from := 'character varying(250)';
    IF v_type = 'varchar(250)' THEN
      UPDATE PageField pf SET StringType = v_word WHERE pf.id = p_id;
      RETURN QUERY SELECT 0, NULL::varchar;
      RETURN;
    END IF;
  END IF;
  v_using := CASE WHEN (v_from LIKE 'character%' OR v_from = 'text')
                       AND NOT (v_type LIKE 'varchar%' OR v_type = 'text')
                  THEN format('nullif(btrim(%I), '''')::%s', v_col, v_type)
                  ELSE format('%I::%s', v_col, v_type) END;
  BEGIN
    EXECUTE format('ALTER TABLE %I ALTER COLUMN %I TYPE %s USING %s', v_page, v_col, v_type, v_using);
  EXCEPTION WHEN lock_not_available THEN
    RAISE;
  WHEN others THEN
    IF v_from = 'character varying(250)' AND EXISTS (SELECT 1 FROM PageField pf WHERE pf.id = p_id
                                                      AND lower(btrim(pf.StringType)) = 'text') THEN
      UPDATE PageField pf SET StringType = 'varchar(250)' WHERE pf.id = p_id;
      RETURN QUERY SELECT 1, SQLERRM::varchar;
    ELSE
      RETURN QUERY SELECT 2, SQLERRM::varchar;
    END IF;
    RETURN;
  END;
  UPDATE PageField pf SET StringType = v_word WHERE pf.id = p_id;
  RETURN QUERY SELECT 0, NULL::varchar;
END
$$;
