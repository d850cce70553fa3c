SELECT tarvix_drop_routine('SELECT_PAYMENT');
-- The live payments of a stage (p_Type 0) or of every stage of its project
-- (p_Type 1), every column, with the stage's extension field as Ext when
-- stages have one. Any other p_Type gives no rows.
CREATE FUNCTION SELECT_PAYMENT(p_id_stage integer, p_Type integer) RETURNS refcursor
LANGUAGE plpgsql AS $$
DECLARE
  c refcursor;
  v_ext text;
  v_cols text := 'pm.*';
  v_from text := 'PROJECTS_PAYMENT pm';
BEGIN
  IF p_Type IS NULL OR p_Type NOT IN (0, 1) THEN
    OPEN c FOR SELECT pm.* FROM PROJECTS_PAYMENT pm WHERE false;
    RETURN c;
  END IF;
  SELECT f.id::text INTO v_ext FROM PROJECTS_FIELDS f
   WHERE lower(trim(f.TableName)) = 'stage' AND f.ExtField = 1 ORDER BY f.id LIMIT 1;
  IF v_ext IS NOT NULL AND EXISTS (SELECT 1 FROM pg_attribute a WHERE a.attrelid = 'projects_stage'::regclass
                                      AND a.attname = v_ext AND a.attnum > 0 AND NOT a.attisdropped) THEN
    v_cols := v_cols || format(', st.%I AS Ext', v_ext);
    v_from := v_from || ' LEFT JOIN PROJECTS_STAGE st ON st.id = pm.id_stage';
  END IF;
  OPEN c FOR EXECUTE format(
    'SELECT %s FROM %s WHERE coalesce(pm.FlagDelete, 0) = 0 AND pm.id_stage IN ('
    '  SELECT $1::bigint WHERE $2 = 0'
    '  UNION SELECT o.id FROM PROJECTS_STAGE o JOIN PROJECTS_STAGE me ON me.id_projects = o.id_projects'
    '         WHERE me.id = $1 AND $2 = 1)'
    ' ORDER BY pm.id', v_cols, v_from)
    USING p_id_stage, p_Type;
  RETURN c;
END
$$;
