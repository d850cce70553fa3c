SELECT tarvix_drop_routine('ConvertGuideToField');
-- Turns the guide contact field p_Field back into a string field in one
-- transaction: every contact and every cell of a page column bound to the
-- guide gets its value's text back, the page columns lose their guide, the
-- card elements their guide button, and the guide's values are deleted; the
-- field's search indexes are those of a text field again.
-- Refusal: 22023 (not a guide field); 55P03 when others hold Contacts or a
-- page table longer than a few seconds.
CREATE FUNCTION ConvertGuideToField(p_Field varchar) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp SET lock_timeout = '3s' AS $$
DECLARE
  v_field varchar;
  v_caption varchar;
  v_col text;
  r record;
BEGIN
  -- For whoever holds the right that shows the command: the field editor (menu item 73) shows the conversion.
  PERFORM RequireCrmRight('menu:73');
  SELECT btrim(f.Field), f.Field_Name INTO v_field, v_caption FROM Field_Name f
   WHERE lower(btrim(f.Field)) = lower(btrim(p_Field)) AND coalesce(f.Guide, 0) = 1 ORDER BY f.id LIMIT 1;
  IF v_field IS NULL THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'Преобразовать в строковое поле можно только справочник.';
  END IF;
  SELECT a.attname INTO v_col FROM pg_attribute a
   WHERE a.attrelid = to_regclass('contacts') AND a.attnum > 0 AND NOT a.attisdropped AND a.attname = lower(v_field);
  BEGIN
    LOCK TABLE Contacts IN EXCLUSIVE MODE;
    FOR r IN SELECT DISTINCT lower(btrim(pf.PageName)) AS page FROM PageField pf
              WHERE lower(rtrim(pf.GuideName)) = lower(rtrim(v_caption)) AND to_regclass(lower(btrim(pf.PageName))) IS NOT NULL LOOP
      EXECUTE format('LOCK TABLE %I IN EXCLUSIVE MODE', r.page);
    END LOOP;
  EXCEPTION WHEN lock_not_available THEN
    RAISE EXCEPTION USING ERRCODE = '55P03',
      MESSAGE = 'С контактами или закладками сейчас работают другие пользователи. Повторите попытку позже.';
  END;
  IF v_col IS NOT NULL THEN
    EXECUTE format('UPDATE Contacts c SET %1$I = m.Value FROM MultiGuide m '
                   'WHERE m.id::varchar = btrim(c.%1$I) AND lower(btrim(m.FieldName)) = lower($1)', v_col)
      USING v_field;
  END IF;
  FOR r IN SELECT lower(btrim(pf.PageName)) AS page, a.attname AS col FROM PageField pf
             JOIN pg_attribute a ON a.attrelid = to_regclass(lower(btrim(pf.PageName)))
                                AND a.attname = btrim(pf.Field) AND a.attnum > 0 AND NOT a.attisdropped
            WHERE lower(rtrim(pf.GuideName)) = lower(rtrim(v_caption)) LOOP
    EXECUTE format('UPDATE %1$I k SET %2$I = m.Value FROM MultiGuide m '
                   'WHERE m.id::varchar = btrim(k.%2$I::varchar) AND lower(btrim(m.FieldName)) = lower($1)',
                   r.page, r.col)
      USING v_field;
  END LOOP;
  UPDATE contacts_design d SET ShowButton = 0 WHERE lower(btrim(d.Field)) = lower(v_field);
  UPDATE Field_Name f SET Guide = 0 WHERE lower(btrim(f.Field)) = lower(v_field);
  UPDATE PageField pf SET GuideName = '' WHERE lower(rtrim(pf.GuideName)) = lower(rtrim(v_caption));
  DELETE FROM MultiGuide m WHERE lower(btrim(m.FieldName)) = lower(v_field);
  -- Its searches now test the text again.
  PERFORM tarvix_contact_search_index(v_field);
END
$$;
