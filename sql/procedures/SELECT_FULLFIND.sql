SELECT tarvix_drop_routine('SELECT_FULLFIND');
-- A search over every searchable field of the user (SELECT_FIELD_NAME; the
-- contact number alone when there is none): a contact's folder link is a hit
-- when any field's text form matches the search text as ContactSearchTest
-- states, unless the folder is denied to the user (it has tTreeDen rows for
-- the user's roles and none of them allows it). One statement tests all
-- fields and collects the hits; a second reads their rows. Columns: each
-- field in `key` order (a guide field as its guide text under "#" + the
-- field), then id (from 0), id_key, id_contacts, id_tree. Picture columns
-- are left out of the list unless p_pictures; they are never searched. A
-- statement that fails gives no rows.
CREATE FUNCTION SELECT_FULLFIND(p_id_user integer, p_value varchar, p_pictures boolean DEFAULT false)
RETURNS refcursor
LANGUAGE plpgsql
-- The caller reads every row of the cursor: plan for all of them, not the first.
SET cursor_tuple_fraction = 1
AS $$
DECLARE
  c refcursor;
  f record;
  t record;
  v_type regtype;
  v_list text := '';
  v_joins text := '';
  v_conds text[] := '{}';
  v_text_pattern text;
  v_date_pattern text;
  v_n integer := 0;
  v_keys integer[];
  v_contacts integer[];
  v_trees integer[];
BEGIN
  FOR f IN SELECT regexp_replace(trim(s.Field), '^#', '') AS field, coalesce(s.Guide, 0)::integer AS guide
             FROM SELECT_FIELD_NAME(p_id_user) s ORDER BY s."key" LOOP
    SELECT a.atttypid::regtype INTO v_type FROM pg_attribute a
     WHERE a.attrelid = 'contacts'::regclass AND a.attname = lower(f.field) AND a.attnum > 0 AND NOT a.attisdropped;
    CONTINUE WHEN v_type IS NULL OR (v_type = 'bytea'::regtype AND NOT p_pictures);
    v_n := v_n + 1;
    SELECT * INTO t FROM ContactSearchTest(f.field, f.guide, p_value);
    IF t.id IS NOT NULL THEN
      v_joins := v_joins || format(' LEFT JOIN MultiGuide g%1$s ON g%1$s.id = %2$s', v_n, t.id);
      v_list := v_list || format('g%s.Value AS %I, ', v_n, '#' || f.field);
    ELSE
      v_list := v_list || format('k.%I AS %I, ', lower(f.field), f.field);
    END IF;
    IF t.cond IS NOT NULL THEN
      v_conds := v_conds || t.cond;
      IF t.slot = 2 THEN v_date_pattern := t.pattern; ELSE v_text_pattern := t.pattern; END IF;
    END IF;
  END LOOP;
  IF v_n = 0 THEN
    SELECT * INTO t FROM ContactSearchTest('id_contacts', 0, p_value);
    v_list := 'k.id_contacts AS id_contacts, ';
    v_conds := ARRAY[t.cond];
    v_text_pattern := t.pattern;
  END IF;
  IF cardinality(v_conds) = 0 THEN
    v_conds := ARRAY['false'];
  END IF;
  BEGIN
    -- The hits, in the order of the result.
    EXECUTE
      'SELECT array_agg(l.id_key ORDER BY l.id_contacts, l.id_tree, l.id_key), '
      || 'array_agg(l.id_contacts ORDER BY l.id_contacts, l.id_tree, l.id_key), '
      || 'array_agg(l.id_tree ORDER BY l.id_contacts, l.id_tree, l.id_key) '
      || 'FROM Contacts k JOIN linksTreeContacts l ON l.id_contacts = k.id_contacts '
      || 'WHERE (' || array_to_string(v_conds, ' OR ') || ') '
      || 'AND l.id_tree NOT IN (SELECT td.id_tree FROM tTreeDen td WHERE td.id_role IN '
      || '(SELECT ur.id_role FROM tUserRole ur WHERE ur.id_user = $3) GROUP BY td.id_tree HAVING max(td.Den) = 0)'
      INTO v_keys, v_contacts, v_trees
      USING v_text_pattern, v_date_pattern, p_id_user;
    -- The links found are read from the lists, the contacts by their key.
    OPEN c FOR EXECUTE
      'SELECT ' || v_list || '(h.n - 1)::integer AS id, h.id_key, h.id_contacts, h.id_tree '
      || 'FROM unnest($1::integer[], $2::integer[], $3::integer[]) WITH ORDINALITY h(id_key, id_contacts, id_tree, n) '
      || 'JOIN Contacts k ON k.id_contacts = h.id_contacts' || v_joins
      || ' ORDER BY h.n'
      USING coalesce(v_keys, '{}'), coalesce(v_contacts, '{}'), coalesce(v_trees, '{}');
  EXCEPTION WHEN others THEN
    OPEN c FOR SELECT 0 AS id, 0 AS id_key, 0 AS id_contacts, 0 AS id_tree WHERE false;
  END;
  RETURN c;
END
$$;
