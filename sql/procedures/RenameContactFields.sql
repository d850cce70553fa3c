SELECT tarvix_drop_routine('RenameContactFields');
-- Renames contact fields as the field editor asks: p_changes is a JSON array
-- of {"field": the Contacts column, "old": the caption the editor showed,
-- "new": the caption typed}. A change is written only while the field's
-- caption is still the one shown (trailing blanks aside), and only when no
-- other field has the new caption afterwards (letter case and trailing blanks
-- aside, the other changes of the call counted, so two captions may be
-- swapped); the changes that pass are written together, and a guide keeps
-- its page columns and values bound to it under the new caption. One row per
-- change: Outcome 0 written (Caption the new caption), 1 the caption was
-- changed meanwhile (Caption as it stands, NULL when the field is gone),
-- 2 another field has the caption (Caption: that field's). Runs under the
-- lock every new contact field takes, so a field made meanwhile is counted;
-- with the owner's rights, for holders of the field editor's menu item.
CREATE FUNCTION RenameContactFields(p_changes jsonb)
RETURNS TABLE (Field varchar, Outcome integer, Caption varchar)
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp SET lock_timeout = '3s' AS $$
DECLARE
  v_changes jsonb := '[]';
  v_clashing text[];
  c record;
BEGIN
  PERFORM RequireCrmRight('menu:73');
  BEGIN
    PERFORM pg_advisory_xact_lock(hashtext('tarvix.element.numbers'));
  EXCEPTION WHEN lock_not_available THEN
    RAISE EXCEPTION USING ERRCODE = '55P03',
      MESSAGE = 'С полями контактов сейчас работают другие пользователи. Повторите попытку позже.';
  END;
  -- Each change with the caption stored now; 0 for the ones still to write.
  FOR c IN
    SELECT e.n, e.v->>'field' AS f, e.v->>'old' AS o, rtrim(coalesce(e.v->>'new', '')) AS nw,
           (SELECT fn.Field_Name FROM Field_Name fn WHERE lower(btrim(fn.Field)) = lower(btrim(e.v->>'field'))
             ORDER BY fn.id LIMIT 1) AS stored
      FROM jsonb_array_elements(coalesce(p_changes, '[]')) WITH ORDINALITY AS e(v, n)
  LOOP
    IF btrim(c.nw) = '' THEN
      RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'Пустое наименование поля не занесено.';
    END IF;
    v_changes := v_changes || jsonb_build_object('n', c.n, 'f', lower(btrim(c.f)), 'field', c.f, 'nw', c.nw,
      'stored', c.stored,
      'outcome', CASE WHEN c.stored IS NULL OR rtrim(c.stored) IS DISTINCT FROM rtrim(coalesce(c.o, '')) THEN 1 ELSE 0 END);
  END LOOP;
  -- A change clashes when another field would have its caption once the
  -- passing changes are written; refusing one may make another clash.
  LOOP
    WITH ch AS (
      SELECT * FROM jsonb_to_recordset(v_changes) AS x(f text, field text, nw text, stored text, outcome integer)
    ), after AS (
      SELECT lower(btrim(fn.Field)) AS f, coalesce(ch.nw, fn.Field_Name) AS cap
        FROM Field_Name fn LEFT JOIN ch ON ch.f = lower(btrim(fn.Field)) AND ch.outcome = 0
    )
    SELECT array_agg(ch.f) INTO v_clashing
      FROM ch
     WHERE ch.outcome = 0
       AND EXISTS (SELECT 1 FROM after a WHERE a.f <> ch.f AND lower(rtrim(a.cap)) = lower(rtrim(ch.nw)));
    EXIT WHEN v_clashing IS NULL;
    SELECT jsonb_agg(CASE WHEN x.v->>'f' = ANY (v_clashing) THEN jsonb_set(x.v, '{outcome}', '2') ELSE x.v END)
      INTO v_changes FROM jsonb_array_elements(v_changes) AS x(v);
  END LOOP;
  -- The passing changes in one statement each: page columns and guide values
  -- bound to a renamed guide, then the captions.
  WITH ch AS (
    SELECT x.f, x.nw, fn.Field_Name AS stored FROM jsonb_to_recordset(v_changes) AS x(f text, nw text, outcome integer)
      JOIN Field_Name fn ON lower(btrim(fn.Field)) = x.f AND fn.Guide = 1
     WHERE x.outcome = 0
  )
  UPDATE PageField p SET GuideName = ch.nw FROM ch WHERE lower(rtrim(p.GuideName)) = lower(rtrim(ch.stored));
  WITH ch AS (
    SELECT x.f, x.nw, fn.Field_Name AS stored FROM jsonb_to_recordset(v_changes) AS x(f text, nw text, outcome integer)
      JOIN Field_Name fn ON lower(btrim(fn.Field)) = x.f AND fn.Guide = 1
     WHERE x.outcome = 0
  )
  UPDATE MultiGuide m SET PageSpravName = ch.nw FROM ch WHERE lower(rtrim(m.PageSpravName)) = lower(rtrim(ch.stored));
  UPDATE Field_Name fn SET Field_Name = x.nw
    FROM jsonb_to_recordset(v_changes) AS x(f text, nw text, outcome integer)
   WHERE x.outcome = 0 AND lower(btrim(fn.Field)) = x.f;
  RETURN QUERY
  SELECT x.field::varchar, x.outcome,
         (CASE x.outcome
            WHEN 0 THEN x.nw
            WHEN 1 THEN x.stored
            ELSE coalesce((SELECT fn.Field_Name FROM Field_Name fn
                            WHERE lower(btrim(fn.Field)) <> x.f AND lower(rtrim(fn.Field_Name)) = lower(rtrim(x.nw))
                            ORDER BY fn.id LIMIT 1), x.nw)
          END)::varchar
    FROM jsonb_to_recordset(v_changes) AS x(n integer, f text, field text, nw text, stored text, outcome integer)
   ORDER BY x.n;
END
$$;
