SELECT tarvix_drop_routine('androidSelectProjects');
-- The newest 100 live projects for the mobile client: the project, its
-- contact (-1 without one) with the user's label of it, and the project's
-- first text field (its contact's id when projects have no text field).
CREATE FUNCTION androidSelectProjects(p_id_user integer)
RETURNS TABLE (id_project bigint, id_contact_project bigint, FieldContact text, FieldProject text)
LANGUAGE plpgsql STABLE AS $$
DECLARE
  v_label text;
  v_text text;
BEGIN
  SELECT lower(trim(u.FieldNameEng)) INTO v_label FROM FieldNameUniqueContacts u WHERE u.id_user = p_id_user LIMIT 1;
  IF v_label IS NULL OR NOT EXISTS (SELECT 1 FROM pg_attribute a WHERE a.attrelid = 'contacts'::regclass
                                       AND a.attname = v_label AND a.attnum > 0 AND NOT a.attisdropped) THEN
    v_label := 'id_contacts';
  END IF;
  SELECT f.id::text INTO v_text FROM PROJECTS_FIELDS f
   WHERE lower(trim(f.TableName)) = 'projects' AND lower(trim(f.StringType)) = 'строка'
     AND EXISTS (SELECT 1 FROM pg_attribute a WHERE a.attrelid = 'projects'::regclass AND a.attname = f.id::text
                    AND a.attnum > 0 AND NOT a.attisdropped)
   ORDER BY f.id LIMIT 1;
  RETURN QUERY EXECUTE format(
    'SELECT p.id, coalesce(p.id_contacts, -1), coalesce(%s, '''')::text, %s::text FROM PROJECTS p'
    '  LEFT JOIN Contacts k ON k.id_contacts = p.id_contacts'
    ' WHERE coalesce(p.FlagDelete, 0) = 0 ORDER BY p.DateCreate DESC NULLS LAST, p.id DESC LIMIT 100',
    CASE WHEN EXISTS (SELECT 1 FROM Field_Name f WHERE lower(trim(f.Field)) = v_label AND f.Guide = 1)
         THEN format('multiGuideForContacts(k.%I::text)', v_label) ELSE format('k.%I::text', v_label) END,
    CASE WHEN v_text IS NULL THEN 'p.id_contacts::text' ELSE format('coalesce(p.%I::text, '''')', v_text) END);
END
$$;
