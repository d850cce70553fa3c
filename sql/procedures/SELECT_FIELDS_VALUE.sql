SELECT tarvix_drop_routine('SELECT_FIELDS_VALUE');
-- The rows of the card's field-value list for a contact and a user: the
-- fields the user's design shows as Edit or DateEdit, renumbered in list
-- order, the user's list rows kept in step with them, then the visible rows
-- with their values in the user's order.
CREATE FUNCTION SELECT_FIELDS_VALUE(p_id_contacts integer, p_id_user integer)
RETURNS TABLE (Number integer, Field_Name varchar, FIELD_VALUE varchar, ShowButton smallint,
               PositionInInspector integer, Field varchar)
LANGUAGE plpgsql AS $$
#variable_conflict use_column
DECLARE
  r record;
  v_value text;
  v_typ text;
  v_n numeric;
BEGIN
  -- The session's work table, made once, empty between calls: emptied by a
  -- delete before and after the list is built. Truncating it (as a table
  -- whose rows went at commit was) gives it and its toast index new files
  -- at the end of every transaction that touches it, which cost more than
  -- the whole list.
  IF to_regclass('pg_temp.tarvix_fields_value') IS NULL THEN
    CREATE TEMP TABLE tarvix_fields_value (
      k integer, field varchar(250), caption varchar(250), pii integer, btn smallint, val text, num integer);
  ELSE
    DELETE FROM tarvix_fields_value;
  END IF;

  FOR r IN
    SELECT (row_number() OVER (ORDER BY f.id) - 1)::integer AS k, trim(f.Field) AS field, f.Field_Name AS caption,
           (SELECT cd.PositionInInspector FROM contacts_design cd
             WHERE cd.id_user = p_id_user AND lower(trim(cd.Field)) = lower(trim(f.Field))
               AND lower(trim(cd.Component)) IN ('edit', 'dateedit') ORDER BY cd.id LIMIT 1) AS pii,
           (SELECT coalesce(cd.ShowButton, 0) FROM contacts_design cd
             WHERE cd.id_user = p_id_user AND lower(trim(cd.Field)) = lower(trim(f.Field))
             ORDER BY cd.id LIMIT 1) AS btn
      FROM Field_Name f
     WHERE EXISTS (SELECT 1 FROM contacts_design cd
                    WHERE cd.id_user = p_id_user AND lower(trim(cd.Field)) = lower(trim(f.Field))
                      AND lower(trim(cd.Component)) IN ('edit', 'dateedit'))
  LOOP
    v_value := NULL;
    SELECT sqlserver_type_name(a.atttypid::regtype) INTO v_typ FROM pg_attribute a
     WHERE a.attrelid = 'contacts'::regclass AND a.attname = lower(r.field) AND NOT a.attisdropped;
    IF v_typ IS NOT NULL THEN
      IF coalesce(r.btn, 0) = 1 THEN
        EXECUTE format('SELECT (SELECT mg.Value FROM MultiGuide mg WHERE mg.id::text = trim(c.%I::text) '
                       'ORDER BY mg.id LIMIT 1) FROM Contacts c WHERE c.id_contacts = $1', lower(r.field))
           INTO v_value USING p_id_contacts;
      ELSIF lower(r.field) LIKE 'date%' AND v_typ = 'datetime' THEN
        EXECUTE format('SELECT CASE WHEN %1$I IS NULL OR extract(year FROM %1$I) < 1901 THEN '''' '
                       'ELSE extract(day FROM %1$I)::int || ''/'' || extract(month FROM %1$I)::int || ''/'' '
                       '|| extract(year FROM %1$I)::int END FROM Contacts WHERE id_contacts = $1', lower(r.field))
           INTO v_value USING p_id_contacts;
      ELSIF v_typ IN ('float', 'int', 'integer') THEN
        EXECUTE format('SELECT round(%I::numeric) FROM Contacts WHERE id_contacts = $1', lower(r.field))
           INTO v_n USING p_id_contacts;
        v_value := CASE WHEN v_n IS NULL THEN NULL
                        WHEN length(v_n::text) <= 25 THEN v_n::text ELSE '0' END;
      ELSE
        EXECUTE format('SELECT %I::text FROM Contacts WHERE id_contacts = $1', lower(r.field))
           INTO v_value USING p_id_contacts;
      END IF;
    END IF;
    INSERT INTO tarvix_fields_value (k, field, caption, pii, btn, val)
    VALUES (r.k, r.field, r.caption, r.pii, coalesce(r.btn, 0), v_value);
  END LOOP;

  -- List order: by the stored place, then by caption, numbered from 1.
  UPDATE tarvix_fields_value t SET num = s.n, pii = s.n
    FROM (SELECT k, row_number() OVER (ORDER BY pii NULLS FIRST, caption) AS n FROM tarvix_fields_value) s
   WHERE s.k = t.k;
  UPDATE contacts_design cd SET PositionInInspector = t.num
    FROM tarvix_fields_value t
   WHERE cd.id_user = p_id_user AND lower(trim(cd.Field)) = lower(t.field);

  IF NOT EXISTS (SELECT 1 FROM Position_Table WHERE id_user = p_id_user) THEN
    INSERT INTO Position_Table (Number, Field, Visible, id_user)
      SELECT t.num, t.field, 1, p_id_user FROM tarvix_fields_value t ORDER BY t.num;
  END IF;
  DELETE FROM Position_Table pt
   WHERE pt.id_user = p_id_user
     AND NOT EXISTS (SELECT 1 FROM tarvix_fields_value t WHERE lower(t.field) = lower(trim(pt.Field)));
  INSERT INTO Position_Table (Number, Field, Visible, id_user)
    SELECT t.num, t.field, 1, p_id_user FROM tarvix_fields_value t
     WHERE NOT EXISTS (SELECT 1 FROM Position_Table pt
                        WHERE pt.id_user = p_id_user AND lower(trim(pt.Field)) = lower(t.field));
  DELETE FROM Position_Table
   WHERE id IN (SELECT min(id) FROM Position_Table GROUP BY Position_Table.Number, Position_Table.Field, Position_Table.Visible, Position_Table.id_user HAVING count(*) > 1);

  RETURN QUERY
    SELECT pt.Number, t.caption, coalesce(t.val, '')::varchar, t.btn, t.pii, t.field
      FROM Position_Table pt
      JOIN tarvix_fields_value t ON lower(t.field) = lower(trim(pt.Field))
     WHERE pt.id_user = p_id_user AND pt.Visible = 1
     ORDER BY pt.Number;
  DELETE FROM tarvix_fields_value;
END
$$;
