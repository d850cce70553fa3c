SELECT tarvix_drop_routine('GuideSync');
-- Keeps the guide of a contact field in step with the guide it is
-- synchronised with (Field_Name.synchronization), as the guide picker does
-- on every showing: the source's live texts that the field's guide lacks are
-- added once each, the field's live values the source no longer has are
-- marked deleted. Every signed-in user's picker runs it; the values it
-- writes come from the guides alone, so it runs with the owner's rights. A
-- field without a source changes nothing. Returns the number of values
-- added and marked.
CREATE FUNCTION GuideSync(p_field varchar) RETURNS integer
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_field varchar;
  v_caption varchar;
  v_source varchar;
  v_added integer;
  v_marked integer;
BEGIN
  PERFORM RequireCrmRight('signed');
  SELECT trim(f.Field), f.Field_Name, trim(f.synchronization) INTO v_field, v_caption, v_source
    FROM Field_Name f
   WHERE lower(f.Field) = lower(p_field) AND trim(coalesce(f.synchronization, '')) <> ''
   ORDER BY f.id LIMIT 1;
  IF v_field IS NULL THEN
    RETURN 0;
  END IF;
  INSERT INTO MultiGuide (FieldName, Value, TypeName, id_parent, PageSpravName, CheckUniq)
    SELECT v_field, s.Value, 'varchar', 0, v_caption, 0
      FROM (SELECT DISTINCT m.Value FROM MultiGuide m
             WHERE lower(m.FieldName) = lower(v_source) AND coalesce(m.FlagDelete, 0) <> 1) s
     WHERE NOT EXISTS (SELECT 1 FROM MultiGuide g
                        WHERE lower(g.FieldName) = lower(v_field) AND coalesce(g.FlagDelete, 0) <> 1
                          AND lower(coalesce(g.Value, '')) = lower(coalesce(s.Value, '')));
  GET DIAGNOSTICS v_added = ROW_COUNT;
  UPDATE MultiGuide g SET FlagDelete = 1
   WHERE lower(g.FieldName) = lower(v_field) AND coalesce(g.FlagDelete, 0) <> 1
     AND NOT EXISTS (SELECT 1 FROM MultiGuide m
                      WHERE lower(m.FieldName) = lower(v_source) AND coalesce(m.FlagDelete, 0) <> 1
                        AND lower(coalesce(m.Value, '')) = lower(coalesce(g.Value, '')));
  GET DIAGNOSTICS v_marked = ROW_COUNT;
  RETURN v_added + v_marked;
END
$$;
