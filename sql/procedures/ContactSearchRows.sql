SELECT tarvix_drop_routine('ContactSearchRows');
-- The rows of the all-field search (SELECT_FULLFIND): each folder link of a
-- contact whose fields match p_value as ContactSearchTest states, unless
-- the search leaves the folder out for CRM user p_id_user (it has tTreeDen
-- rows for his roles and none of them allows it). One statement finds the
-- contacts on the fields' indexes, reads each hit's links on the contact's
-- index and gives the rows in the order of the result: every contact row is
-- read once, in the order the index scan reaches the table, and only the
-- rows found are sorted.
-- Runs with the owner's rights on the table itself, so that the indexes
-- serve every login alike (through the view tarvix_masked.contacts an
-- ordinary login's closed folders would be computed whole for every read),
-- and holds the view's and the links' rules for the CRM user of the
-- connection itself, whatever p_id_user says: a field hidden from him
-- (tarvix_hidden_columns) is neither tested nor shown (its column is
-- empty), and a link into a folder closed to him (tarvix_denied_folders) is
-- left out, so that a contact is shown only through a link he sees; such a
-- contact is one he sees (ContactsNotHidden).
-- Columns: each field of p_fields (a Contacts column; with its p_guides
-- mark 1, its guide text under "#" + the field), then id (from 0), id_key,
-- id_contacts, id_tree. Picture columns are shown, never tested.
-- With p_cursor the rows are a SCROLL cursor WITH HOLD of that name, for a
-- caller that reads the first block at once and the rest as it is asked
-- for: the hits are found and sorted by their contact first, without their
-- wide rows, and each one's row is then read by its place in the table, so
-- that the rows come in the order of the result from the first one on,
-- before the last hit's row has been read. Read whole, the rows cost less
-- found with their wide rows and sorted at once, as a cursor of the
-- caller's transaction (p_cursor NULL) gives them.
CREATE FUNCTION ContactSearchRows(p_fields text[], p_guides integer[], p_value text, p_id_user integer,
    p_cursor text DEFAULT NULL)
RETURNS refcursor
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp
-- The caller reads every row of the cursor: plan for all of them, not the first.
SET cursor_tuple_fraction = 1
-- The statement reads a few thousand rows on their indexes: compiling it
-- first would cost more than the reading.
SET jit = off
AS $$
DECLARE
  v_hidden constant text[] := coalesce(tarvix_hidden_columns(), '{}');
  v_denied integer[];
  v_list text := '';
  v_joins text := '';
  v_conds text[] := '{}';
  v_text_pattern text;
  v_date_pattern text;
  v_field text;
  v_type text;
  v_where text;
  v_links text;
  t record;
  c refcursor;
BEGIN
  FOR i IN 1 .. coalesce(cardinality(p_fields), 0) LOOP
    v_field := lower(btrim(p_fields[i]));
    SELECT format_type(a.atttypid, a.atttypmod) INTO v_type FROM pg_attribute a
     WHERE a.attrelid = 'contacts'::regclass AND a.attname = v_field AND a.attnum > 0 AND NOT a.attisdropped;
    CONTINUE WHEN v_type IS NULL;
    IF v_field = ANY (v_hidden) THEN
      v_list := v_list || CASE WHEN coalesce(p_guides[i], 0) = 1 THEN format('NULL::varchar AS %I, ', '#' || p_fields[i])
                               ELSE format('NULL::%s AS %I, ', v_type, p_fields[i]) END;
      CONTINUE;
    END IF;
    SELECT * INTO t FROM ContactSearchTest(v_field, coalesce(p_guides[i], 0), p_value);
    IF t.cond IS NOT NULL THEN
      v_conds := v_conds || t.cond;
      IF t.slot = 2 THEN v_date_pattern := t.pattern; ELSE v_text_pattern := t.pattern; END IF;
    END IF;
    IF coalesce(p_guides[i], 0) = 1 THEN
      -- Each guide text by its id (OFFSET 0 keeps it a question by key;
      -- the planner may keep texts asked again).
      v_joins := v_joins || format(' LEFT JOIN LATERAL (SELECT mg.Value FROM MultiGuide mg WHERE mg.id = %s OFFSET 0) g%s '
                                   'ON true', t.id, i);
      v_list := v_list || format('g%s.Value AS %I, ', i, '#' || p_fields[i]);
    ELSE
      v_list := v_list || format('k.%I AS %I, ', v_field, p_fields[i]);
    END IF;
  END LOOP;
  IF NOT CrmAdministrator() THEN
    v_denied := tarvix_denied_folders();
  END IF;
  v_where := '(' || CASE WHEN cardinality(v_conds) = 0 THEN 'false' ELSE array_to_string(v_conds, ' OR ') END || ')';
  -- Each hit's links through the contact's index (OFFSET 0 keeps the
  -- question per hit), so that the cost follows the hits, not the links.
  v_links := 'CROSS JOIN LATERAL (SELECT l.id_key, l.id_tree FROM public.linksTreeContacts l WHERE l.id_contacts = k.id_contacts '
    || 'AND NOT coalesce(l.id_tree = ANY ($3), false) '
    || 'AND l.id_tree NOT IN (SELECT td.id_tree FROM public.tTreeDen td WHERE td.id_role IN '
    || '(SELECT ur.id_role FROM public.tUserRole ur WHERE ur.id_user = $4) GROUP BY td.id_tree HAVING max(td.Den) = 0) '
    || 'OFFSET 0) l' || v_joins;
  IF p_cursor IS NULL THEN
    OPEN c FOR EXECUTE 'SELECT ' || v_list
      || '(row_number() OVER (ORDER BY k.id_contacts, l.id_tree, l.id_key) - 1)::integer AS id, l.id_key, k.id_contacts, '
      || 'l.id_tree FROM public.contacts k ' || v_links || ' WHERE ' || v_where
      || ' ORDER BY k.id_contacts, l.id_tree, l.id_key'
      USING v_text_pattern, v_date_pattern, coalesce(v_denied, '{}'), p_id_user;
    RETURN c;
  END IF;
  -- The hits in their order first (OFFSET 0 keeps them a sorted list of
  -- their own), each hit's row then by its place: the rows that follow
  -- come in the result's order (the hit's), sorted only within a
  -- contact's links.
  EXECUTE format('DECLARE %I SCROLL CURSOR WITH HOLD FOR SELECT ', p_cursor) || v_list
    || '(row_number() OVER (ORDER BY h.hit, l.id_tree, l.id_key) - 1)::integer AS id, l.id_key, h.hit AS id_contacts, '
    || 'l.id_tree FROM (SELECT k.id_contacts AS hit, k.ctid AS place FROM public.contacts k WHERE ' || v_where
    || ' ORDER BY k.id_contacts OFFSET 0) h JOIN public.contacts k ON k.ctid = h.place ' || v_links
    || ' ORDER BY h.hit, l.id_tree, l.id_key'
    USING v_text_pattern, v_date_pattern, coalesce(v_denied, '{}'), p_id_user;
  c := p_cursor;
  RETURN c;
END
$$;
