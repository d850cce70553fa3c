SELECT tarvix_drop_routine('Insert_SHB');
-- Stores a contact as the user's template: each field's value as text (dates
-- with the month name first, to the minute; floating-point numbers to six
-- significant digits; pictures stay empty), its multi-value guide selections
-- and its first-level linked-table rows.
CREATE FUNCTION Insert_SHB(p_id_contacts bigint, p_id_user integer) RETURNS void
LANGUAGE plpgsql AS $$
DECLARE
  r record;
  v_type text;
  v_expr text;
  v_value varchar(250);
BEGIN
  DELETE FROM ContactInfoForInsert WHERE id_user = p_id_user;
  INSERT INTO ContactInfoForInsert (Field, Value, id_user)
    SELECT f.field, NULL, p_id_user
      FROM (SELECT DISTINCT trim(fn.Field) AS field FROM Field_Name fn
             WHERE lower(trim(fn.Field)) <> 'id_contacts') f
     ORDER BY f.field;
  FOR r IN SELECT ci.id, ci.Field FROM ContactInfoForInsert ci WHERE ci.id_user = p_id_user ORDER BY ci.id LOOP
    SELECT format_type(a.atttypid, NULL) INTO v_type FROM pg_attribute a
     WHERE a.attrelid = 'contacts'::regclass AND a.attname = lower(r.Field) AND a.attnum > 0 AND NOT a.attisdropped;
    IF v_type IS NULL OR v_type = 'bytea' THEN
      CONTINUE;
    END IF;
    v_expr := CASE
      WHEN v_type LIKE 'timestamp%' OR v_type = 'date' THEN format('sqlserver_date_text(%I)', lower(r.Field))
      WHEN v_type IN ('double precision', 'real') THEN
        format('CASE WHEN %1$I = 0 THEN ''0'' ELSE trim_scale(round(%1$I::numeric, '
               'greatest(0, 5 - floor(log(abs(%1$I)::numeric))::integer)))::text END', lower(r.Field))
      ELSE format('%I::varchar(250)', lower(r.Field)) END;
    EXECUTE format('SELECT (%s)::varchar(250) FROM Contacts WHERE id_contacts = $1', v_expr)
      INTO v_value USING p_id_contacts;
    UPDATE ContactInfoForInsert SET Value = v_value WHERE id = r.id;
  END LOOP;

  DELETE FROM ContactInfoMGuideForInsert WHERE id_user = p_id_user;
  INSERT INTO ContactInfoMGuideForInsert (id_guide, Field, id_user)
    SELECT m.id_guide, m.Field, p_id_user FROM Contacts_MGuide m WHERE m.id_contacts = p_id_contacts ORDER BY m.id;

  DELETE FROM ContactInfoLinkGridForInsert WHERE id_user = p_id_user;
  INSERT INTO ContactInfoLinkGridForInsert (Name, Comment, Comment2, Comment3, Comment4, Comment5, id_user)
    SELECT ai.name, ai.comment, ai.comment2, ai.comment3, ai.comment4, ai.comment5, p_id_user
      FROM Contacts_AdditionalInfo ai
     WHERE ai.id_contacts = p_id_contacts AND coalesce(ai.id_parent, 0) = 0
     ORDER BY ai.id;
END
$$;
