SELECT tarvix_drop_routine('OpenPageMultiGuide');
-- The live values for a contact field's guide (a name beginning "Edit") or,
-- by a guide caption, for the page columns' own guides of that caption, else
-- for the contact field of that caption. When the guide of the first value
-- may be used once, the values in use are left out.
CREATE FUNCTION OpenPageMultiGuide(p_FieldName varchar, p_FieldNameRus varchar DEFAULT '')
RETURNS TABLE (id integer, keyGuide integer, FieldName varchar, Value varchar, TypeName varchar,
               id_parent integer, CheckUniq smallint)
LANGUAGE plpgsql STABLE AS $$
DECLARE
  v_keys text[];
  v_first varchar;
  v_once integer;
BEGIN
  IF lower(p_FieldName) LIKE 'edit%' THEN
    v_keys := ARRAY[lower(trim(p_FieldName))];
  ELSE
    SELECT array_agg(lower(trim(pf.PageName) || '_' || trim(pf.Field))) INTO v_keys
      FROM PageField pf WHERE lower(rtrim(pf.GuideName)) = lower(rtrim(p_FieldNameRus));
    IF v_keys IS NULL OR NOT EXISTS (SELECT 1 FROM MultiGuide mg
                                      WHERE lower(trim(mg.FieldName)) = ANY (v_keys)
                                        AND coalesce(mg.FlagDelete, 0) = 0) THEN
      SELECT array_agg(lower(trim(f.Field))) INTO v_keys
        FROM Field_Name f WHERE lower(rtrim(f.Field_Name)) = lower(rtrim(p_FieldNameRus));
    END IF;
  END IF;
  SELECT mg.FieldName INTO v_first FROM MultiGuide mg
   WHERE lower(trim(mg.FieldName)) = ANY (coalesce(v_keys, '{}')) AND coalesce(mg.FlagDelete, 0) = 0
   ORDER BY mg.id LIMIT 1;
  SELECT coalesce(g.bitCheck, 0) INTO v_once FROM GuideUniq g
   WHERE lower(trim(g.Field)) = lower(trim(v_first)) ORDER BY g.id LIMIT 1;
  RETURN QUERY
    SELECT (row_number() OVER (ORDER BY mg.id))::integer, mg.id, mg.FieldName, mg.Value, mg.TypeName,
           mg.id_parent, mg.CheckUniq
      FROM MultiGuide mg
     WHERE lower(trim(mg.FieldName)) = ANY (coalesce(v_keys, '{}'))
       AND coalesce(mg.FlagDelete, 0) = 0
       AND (coalesce(v_once, 0) <> 1 OR coalesce(mg.CheckUniq, 0) <> 1)
     ORDER BY mg.id;
END
$$;
