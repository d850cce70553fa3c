SELECT tarvix_drop_routine('SELECT_STAGE');
-- The live stages of a project: the fixed columns, one column per ordinary
-- stage field (named by the field's id), the project's extension field as Ext
-- when projects have one, then one column per contact field of the stages
-- (named by its id) holding the label of the contact it names: the user's
-- label field (FieldNameUniqueContacts; id_contacts without one), its guide
-- text for a guide-backed field. Fields whose column is missing are left out.
CREATE FUNCTION SELECT_STAGE(p_id_projects integer, p_id_user integer) RETURNS refcursor
LANGUAGE plpgsql AS $$
DECLARE
  c refcursor;
  v_cols text := 's.id, s.id_projects, s.DateCreate, s.FlagDelete, s.DateDelete, s.id_user_delete';
  v_from text := 'PROJECTS_STAGE s';
  v_label text;
  v_label_expr text;
  v_ext text;
  v_n integer := 0;
  r record;
BEGIN
  FOR r IN
    SELECT f.id::text AS col FROM PROJECTS_FIELDS f
     WHERE lower(trim(f.TableName)) = 'stage' AND f.Type_Field IS NOT NULL AND f.Type_Field <> -1
       AND EXISTS (SELECT 1 FROM pg_attribute a WHERE a.attrelid = 'projects_stage'::regclass
                      AND a.attname = f.id::text AND a.attnum > 0 AND NOT a.attisdropped)
     ORDER BY f.id
  LOOP
    v_cols := v_cols || format(', s.%1$I AS %1$I', r.col);
  END LOOP;

  SELECT f.id::text INTO v_ext FROM PROJECTS_FIELDS f
   WHERE lower(trim(f.TableName)) = 'projects' AND f.ExtField = 1 ORDER BY f.id LIMIT 1;
  IF v_ext IS NOT NULL AND EXISTS (SELECT 1 FROM pg_attribute a WHERE a.attrelid = 'projects'::regclass
                                      AND a.attname = v_ext AND a.attnum > 0 AND NOT a.attisdropped) THEN
    v_cols := v_cols || format(', p.%I AS Ext', v_ext);
    v_from := v_from || ' LEFT JOIN PROJECTS p ON p.id = s.id_projects';
  END IF;

  SELECT lower(trim(u.FieldNameEng)) INTO v_label FROM FieldNameUniqueContacts u WHERE u.id_user = p_id_user LIMIT 1;
  IF v_label IS NULL OR NOT EXISTS (SELECT 1 FROM pg_attribute a WHERE a.attrelid = 'contacts'::regclass
                                       AND a.attname = v_label AND a.attnum > 0 AND NOT a.attisdropped) THEN
    v_label := 'id_contacts';
  END IF;
  v_label_expr := CASE WHEN EXISTS (SELECT 1 FROM Field_Name f WHERE lower(trim(f.Field)) = v_label AND f.Guide = 1)
                       THEN 'multiGuideForContacts(k%1$s.%2$I::text)' ELSE 'k%1$s.%2$I::text' END;
  FOR r IN
    SELECT f.id::text AS col FROM PROJECTS_FIELDS f
     WHERE lower(trim(f.TableName)) = 'stage' AND f.Type_Field = -1
       AND EXISTS (SELECT 1 FROM pg_attribute a WHERE a.attrelid = 'projects_stage'::regclass
                      AND a.attname = f.id::text AND a.attnum > 0 AND NOT a.attisdropped)
     ORDER BY f.id
  LOOP
    v_n := v_n + 1;
    v_cols := v_cols || ', ' || format(v_label_expr, v_n, v_label) || format(' AS %I', r.col);
    v_from := v_from || format(' LEFT JOIN Contacts k%1$s ON k%1$s.id_contacts::text = trim(s.%2$I::text)', v_n, r.col);
  END LOOP;

  OPEN c FOR EXECUTE format('SELECT %s FROM %s WHERE s.id_projects = $1 AND coalesce(s.FlagDelete, 0) = 0'
                            ' ORDER BY s.id', v_cols, v_from)
    USING p_id_projects;
  RETURN c;
END
$$;
