SELECT tarvix_drop_routine('androidListWarCont');
-- One level of the contact tree for the mobile client: the sub-folders of a
-- folder when it has any, otherwise its contacts with their labels (the
-- user's label field, its guide text for a guide field; the contact number
-- without one).
CREATE FUNCTION androidListWarCont(p_id_tree integer, p_id_user integer)
RETURNS TABLE (id integer, name varchar, Folder integer)
LANGUAGE plpgsql STABLE AS $$
DECLARE
  v_label text;
BEGIN
  IF EXISTS (SELECT 1 FROM tree t WHERE t.id_parent = p_id_tree) THEN
    RETURN QUERY SELECT t.id_tree, t.name, 1 FROM tree t WHERE t.id_parent = p_id_tree ORDER BY t.name, t.id_tree;
    RETURN;
  END IF;
  SELECT lower(trim(u.FieldNameEng)) INTO v_label FROM FieldNameUniqueContacts u WHERE u.id_user = p_id_user LIMIT 1;
  IF v_label IS NULL OR NOT EXISTS (SELECT 1 FROM pg_attribute a WHERE a.attrelid = 'contacts'::regclass
                                       AND a.attname = v_label AND a.attnum > 0 AND NOT a.attisdropped) THEN
    v_label := 'id_contacts';
  END IF;
  RETURN QUERY EXECUTE format(
    'SELECT k.id_contacts, coalesce(%s, '''')::varchar, 0 FROM Contacts k'
    ' WHERE k.id_contacts IN (SELECT l.id_contacts FROM linksTreeContacts l WHERE l.id_tree = $1)'
    ' ORDER BY k.id_contacts',
    CASE WHEN EXISTS (SELECT 1 FROM Field_Name f WHERE lower(trim(f.Field)) = v_label AND f.Guide = 1)
         THEN format('multiGuideForContacts(k.%I::text)', v_label) ELSE format('k.%I::text', v_label) END)
    USING p_id_tree;
END
$$;
