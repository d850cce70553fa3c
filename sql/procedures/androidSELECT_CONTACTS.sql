SELECT tarvix_drop_routine('androidSELECT_CONTACTS');
-- The contacts of a folder with their labels, the label column named after
-- the user's label field ("#" in front for a guide field; id_contacts alone
-- without one).
CREATE FUNCTION androidSELECT_CONTACTS(p_id_tree integer, p_id_user integer) RETURNS refcursor
LANGUAGE plpgsql AS $$
DECLARE
  c refcursor;
  v_label text;
  v_name text;
BEGIN
  SELECT trim(u.FieldNameEng) INTO v_name FROM FieldNameUniqueContacts u WHERE u.id_user = p_id_user LIMIT 1;
  v_label := lower(v_name);
  IF v_label IS NULL OR v_label = 'id_contacts'
     OR NOT EXISTS (SELECT 1 FROM pg_attribute a WHERE a.attrelid = 'contacts'::regclass
                       AND a.attname = v_label AND a.attnum > 0 AND NOT a.attisdropped) THEN
    OPEN c FOR SELECT k.id_contacts FROM Contacts k
                WHERE k.id_contacts IN (SELECT l.id_contacts FROM linksTreeContacts l WHERE l.id_tree = p_id_tree)
                ORDER BY k.id_contacts;
  ELSIF EXISTS (SELECT 1 FROM Field_Name f WHERE lower(trim(f.Field)) = v_label AND f.Guide = 1) THEN
    OPEN c FOR EXECUTE format(
      'SELECT k.id_contacts, multiGuideForContacts(k.%I::text) AS %I FROM Contacts k'
      ' WHERE k.id_contacts IN (SELECT l.id_contacts FROM linksTreeContacts l WHERE l.id_tree = $1)'
      ' ORDER BY k.id_contacts', v_label, '#' || v_name) USING p_id_tree;
  ELSE
    OPEN c FOR EXECUTE format(
      'SELECT k.id_contacts, k.%I AS %I FROM Contacts k'
      ' WHERE k.id_contacts IN (SELECT l.id_contacts FROM linksTreeContacts l WHERE l.id_tree = $1)'
      ' ORDER BY k.id_contacts', v_label, v_name) USING p_id_tree;
  END IF;
  RETURN c;
END
$$;
