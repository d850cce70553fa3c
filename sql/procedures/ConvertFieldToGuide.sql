SELECT tarvix_drop_routine('ConvertFieldToGuide');
-- Turns the string contact field p_Field into a guide in one transaction:
-- one guide value per group of stored texts that are equal once trimmed
-- (letter case aside), spelled as most contacts of the group spell it; every
-- contact then holds its value's id. NULL and blank texts stay as they are.
-- The field's card elements get their guide button and the field its guide
-- mark, and the field the search index of its guide ids (tarvix_contact_search_index).
-- Refusals: 22023 (not a plain string field), 23505 (a guide of that
-- caption exists); 55P03 when others hold Contacts longer than a few seconds.
CREATE FUNCTION ConvertFieldToGuide(p_Field varchar) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp SET lock_timeout = '3s' AS $$
DECLARE
  v_field varchar;
  v_caption varchar;
  v_col text;
BEGIN
  -- For whoever holds the right that shows the command: the field editor (menu item 73) shows the conversion.
  PERFORM RequireCrmRight('menu:73');
  SELECT btrim(f.Field), f.Field_Name INTO v_field, v_caption FROM Field_Name f
   WHERE lower(btrim(f.Field)) = lower(btrim(p_Field)) AND coalesce(f.Guide, 0) = 0 ORDER BY f.id LIMIT 1;
  SELECT a.attname INTO v_col FROM pg_attribute a
   WHERE a.attrelid = to_regclass('contacts') AND a.attnum > 0 AND NOT a.attisdropped
     AND a.attname = lower(v_field) AND format_type(a.atttypid, a.atttypmod) LIKE 'character varying%';
  IF v_field IS NULL OR v_col IS NULL THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'Преобразовать в справочник можно только строковое поле.';
  END IF;
  IF EXISTS (SELECT 1 FROM MultiGuide m WHERE lower(rtrim(m.PageSpravName)) = lower(rtrim(v_caption))) THEN
    RAISE EXCEPTION USING ERRCODE = '23505', MESSAGE = 'Такой справочник уже есть. Переименуйте поле.';
  END IF;
  BEGIN
    LOCK TABLE Contacts IN EXCLUSIVE MODE;
  EXCEPTION WHEN lock_not_available THEN
    RAISE EXCEPTION USING ERRCODE = '55P03',
      MESSAGE = 'С контактами сейчас работают другие пользователи. Повторите попытку позже.';
  END;
  CREATE TEMP TABLE tmp_field_guide (grp text PRIMARY KEY, id integer) ON COMMIT DROP;
  EXECUTE format($q$
    WITH spell AS (
      SELECT lower(btrim(c.%1$I)) AS grp, btrim(c.%1$I) AS val, count(*) AS n FROM Contacts c
       WHERE btrim(coalesce(c.%1$I, '')) <> '' GROUP BY 1, 2),
    pick AS (
      SELECT DISTINCT ON (s.grp) s.grp, s.val FROM spell s ORDER BY s.grp, s.n DESC, s.val COLLATE "C"),
    added AS (
      INSERT INTO MultiGuide (FieldName, Value, TypeName, id_parent, PageSpravName, CheckUniq)
      SELECT $1, p.val, 'varchar', 0, $2, 0 FROM pick p ORDER BY p.val
      RETURNING MultiGuide.id, MultiGuide.Value)
    INSERT INTO tmp_field_guide (grp, id) SELECT lower(a.Value), a.id FROM added a$q$, v_col)
  USING v_field, v_caption;
  EXECUTE format('UPDATE Contacts c SET %1$I = t.id::varchar FROM tmp_field_guide t '
                 'WHERE lower(btrim(c.%1$I)) = t.grp', v_col);
  UPDATE contacts_design d SET ShowButton = 1 WHERE lower(btrim(d.Field)) = lower(v_field);
  UPDATE Field_Name f SET Guide = 1 WHERE lower(btrim(f.Field)) = lower(v_field);
  -- Its searches now test the guide id the field holds.
  PERFORM tarvix_contact_search_index(v_field);
END
$$;
