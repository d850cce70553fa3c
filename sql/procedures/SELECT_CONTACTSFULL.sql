SELECT tarvix_drop_routine('SELECT_CONTACTSFULL');
-- Whole contacts whose field p_MyField matches p_value, once per folder link
-- outside the folders denied to the user. A "*" at both ends of the value
-- asks for the fields that contain the rest, at its start for those that end
-- with it, at its end for those that begin with it; without one the field
-- equals the value. The test is the one rule of every search
-- (tarvix_value_test): "%" and "_" are characters, an empty value means an
-- empty field, a value the rule cannot read is refused (SQLSTATE TXV01,
-- naming the field's caption). With p_Guide 1 and a guide field of the
-- user's card, the guide text is compared. The matching contacts are found
-- by ContactSearchHits, on the field's index for every login. Columns: the guide text of each guide field of the
-- user's card ("#" + field), id_key, id_contacts, id_tree, every column of
-- Contacts. A field that is not a Contacts column listed in Field_Name, or a
-- statement that fails, gives the one row (0, 0, 0). With p_cursor the rows
-- are a SCROLL cursor WITH HOLD of that name, to be read block by block.
CREATE FUNCTION SELECT_CONTACTSFULL(p_id_user integer, p_MyField varchar, p_value varchar, p_Guide integer,
    p_cursor varchar DEFAULT NULL)
RETURNS refcursor
LANGUAGE plpgsql
-- The caller reads every row of the cursor: plan for all of them, not the first.
SET cursor_tuple_fraction = 1
AS $$
DECLARE
  c refcursor;
  r record;
  t record;
  v_list text := '';
  v_col name;
  v_type regtype;
  v_value text;
  v_op text;
  v_caption text;
  v_guide boolean := false;
  v_hits integer[];
  v_select text;
BEGIN
  SELECT s.value, s.op INTO v_value, v_op FROM tarvix_star_search(p_value) s;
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
    SELECT * INTO t FROM ContactSearchTest(r.field, 1, '');
    v_list := v_list || format('%s AS %I, ', t.expr, '#' || r.field);
    IF coalesce(p_Guide, 0) = 1 AND lower(r.field) = lower(trim(p_MyField)) THEN
      v_guide := true;
    END IF;
  END LOOP;

  SELECT fn.Field_Name INTO v_caption FROM Field_Name fn
   WHERE lower(trim(fn.Field)) = lower(trim(p_MyField)) ORDER BY fn.id LIMIT 1;
  IF FOUND THEN
    SELECT a.attname, a.atttypid::regtype INTO v_col, v_type FROM pg_attribute a
     WHERE a.attrelid = 'contacts'::regclass AND a.attname = lower(trim(p_MyField)) AND a.attnum > 0
       AND NOT a.attisdropped;
  END IF;
  IF v_col IS NOT NULL AND v_type <> 'bytea'::regtype THEN
    BEGIN
      v_hits := ContactSearchHits(ARRAY[v_col::text], ARRAY[CASE WHEN v_guide THEN 1 ELSE 0 END], v_value, v_op,
                                  coalesce(v_caption, p_MyField));
      v_select := 'SELECT ' || v_list || 'l.id_key, l.id_contacts, l.id_tree, k.* '
        || 'FROM Contacts k JOIN linksTreeContacts l ON l.id_contacts = k.id_contacts '
        || 'WHERE k.id_contacts = ANY ($2)'
        || ' AND l.id_tree NOT IN (SELECT td.id_tree FROM tTreeDen td WHERE td.id_role IN '
        || '(SELECT ur.id_role FROM tUserRole ur WHERE ur.id_user = $1) GROUP BY td.id_tree HAVING max(td.Den) = 0) '
        || 'ORDER BY l.id_contacts, l.id_tree, l.id_key';
      IF p_cursor IS NULL THEN
        OPEN c FOR EXECUTE v_select USING p_id_user, v_hits;
        RETURN c;
      END IF;
      EXECUTE format('DECLARE %I SCROLL CURSOR WITH HOLD FOR ', p_cursor) || v_select USING p_id_user, v_hits;
      c := p_cursor;
      RETURN c;
    EXCEPTION WHEN others THEN
      -- A value the rule refuses ends the call.
      IF SQLSTATE = 'TXV01' THEN
        RAISE;
      END IF;
    END;
  END IF;
  IF p_cursor IS NULL THEN
    OPEN c FOR SELECT 0 AS id_key, 0 AS id_contacts, 0 AS id_tree;
  ELSE
    EXECUTE format('DECLARE %I SCROLL CURSOR WITH HOLD FOR SELECT 0 AS id_key, 0 AS id_contacts, 0 AS id_tree',
                   p_cursor);
    c := p_cursor;
  END IF;
  RETURN c;
END
$$;
