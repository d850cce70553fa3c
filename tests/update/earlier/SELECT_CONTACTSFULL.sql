-- SELECT_CONTACTSFULL as the release before the in-place upgrades installed it: the source that release carried.
SELECT tarvix_drop_routine('SELECT_CONTACTSFULL');
-- Whole contacts whose field p_MyField matches p_value, once per folder link
-- outside the folders denied to the user. A leading and a trailing "*" of the
-- value become "%"; with "%" at either end the field is compared with LIKE
-- (through its text form), else with equality - text without regard to case
-- and trailing blanks, other types against the value converted to the
-- column's type (a value that does not convert ends the call with the
-- conversion error). With p_Guide 1 and a guide field of the user's card, the
-- guide text is compared. Columns: the guide text of each guide field of the
-- user's card ("#" + field), id_key, id_contacts, id_tree, every column of
-- Contacts. A field that is not a Contacts column listed in Field_Name, or a
-- statement that fails, gives the one row (0, 0, 0).
CREATE FUNCTION SELECT_CONTACTSFULL(p_id_user integer, p_MyField varchar, p_value varchar, p_Guide smallint)
RETURNS refcursor
LANGUAGE plpgsql AS $$
DECLARE
  c refcursor;
  r record;
  t record;
  v_list text := '';
  v_col name;
  v_type regtype;
  v_value text := regexp_replace(regexp_replace(coalesce(p_value, ''), '^\*', '%'), '\*$', '%');
  v_like boolean;
  v_expr text;
  v_cond text;
  v_guide_expr text;
BEGIN
  v_like := v_value LIKE '\%%' OR v_value LIKE '%\%';
  -- Guide fields of the user's card that still exist in Contacts.
  FOR r IN
    SELECT min(trim(cd.Field)) AS field
      FROM contacts_design cd
     WHERE cd.id_user = p_id_user AND lower(trim(cd.Component)) = 'edit' AND cd.ShowButton = 1
       AND EXISTS (SELECT 1 FROM pg_attribute a
                    WHERE a.attrelid = 'contacts'::regclass AND a.attname = lower(trim(cd.Field))
                      AND a.attnum > 0 AND NOT a.attisdropped)
     GROUP BY lower(trim(cd.Field))
     ORDER BY lower(trim(cd.Field))
  LOOP
    SELECT * INTO t FROM ContactSearchTest(r.field, 1::smallint, '');
    v_list := v_list || format('%s AS %I, ', t.expr, '#' || r.field);
    IF coalesce(p_Guide, 0) = 1 AND lower(r.field) = lower(trim(p_MyField)) THEN
      v_guide_expr := t.expr;
    END IF;
  END LOOP;

  IF EXISTS (SELECT 1 FROM Field_Name fn WHERE lower(trim(fn.Field)) = lower(trim(p_MyField))) THEN
    SELECT a.attname, a.atttypid::regtype INTO v_col, v_type FROM pg_attribute a
     WHERE a.attrelid = 'contacts'::regclass AND a.attname = lower(trim(p_MyField)) AND a.attnum > 0
       AND NOT a.attisdropped;
  END IF;
  IF v_guide_expr IS NOT NULL THEN
    v_expr := v_guide_expr;
    v_type := 'text'::regtype;
  ELSIF v_col IS NOT NULL AND v_type <> 'bytea'::regtype THEN
    v_expr := format('k.%I', v_col);
  END IF;

  IF v_expr IS NOT NULL THEN
    IF v_like THEN
      v_expr := CASE
        WHEN v_type IN ('timestamp without time zone'::regtype, 'timestamp with time zone'::regtype, 'date'::regtype)
          THEN format('sqlserver_date_text(%s::timestamp)', v_expr)
        ELSE v_expr || '::text' END;
      v_cond := format('rtrim(%s) ILIKE $1 ESCAPE ''''', v_expr);
    ELSIF v_type IN ('text'::regtype, 'character varying'::regtype, 'character'::regtype) THEN
      v_cond := format('lower(rtrim(%s)) = lower(rtrim($1))', v_expr);
    ELSE
      -- The value in the column's type, converted here so that a value that
      -- does not convert fails the call with the server's own error.
      EXECUTE format('SELECT $1::%s', v_type) USING v_value;
      v_cond := format('%s = $1::%s', v_expr, v_type);
    END IF;
    BEGIN
      OPEN c FOR EXECUTE
        'SELECT ' || v_list || 'l.id_key, l.id_contacts, l.id_tree, k.* '
        || 'FROM Contacts k JOIN linksTreeContacts l ON l.id_contacts = k.id_contacts '
        || 'WHERE ' || v_cond
        || ' AND l.id_tree NOT IN (SELECT td.id_tree FROM tTreeDen td WHERE td.id_role IN '
        || '(SELECT ur.id_role FROM tUserRole ur WHERE ur.id_user = $2) GROUP BY td.id_tree HAVING max(td.Den) = 0) '
        || 'ORDER BY l.id_contacts, l.id_tree, l.id_key'
        USING v_value, p_id_user;
      RETURN c;
    EXCEPTION WHEN others THEN
      NULL;
    END;
  END IF;
  OPEN c FOR SELECT 0 AS id_key, 0 AS id_contacts, 0 AS id_tree;
  RETURN c;
END
$$;
