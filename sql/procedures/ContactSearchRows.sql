SELECT tarvix_drop_routine('ContactSearchRows');
-- The rows of the all-field search (SELECT_FULLFIND) for the folder links it
-- found (p_keys, p_contacts, p_trees, in the order of the result), read by
-- the contact's key with the owner's rights, so that an ordinary login reads
-- them on the key's index as well (through the view tarvix_masked.contacts
-- the closed folders of his are computed whole for every read). Each link
-- reads its contact's row and its guide texts in turn (OFFSET 0 keeps
-- each a question by key; the planner may keep guide texts asked again),
-- so the rows come out in the order given and are never sorted: a sort of
-- the whole wide rows would spill to disk. The view's
-- rules hold for the CRM user of the connection all the same: a field
-- hidden from him (tarvix_hidden_columns) is shown empty, and a link of a
-- contact hidden from him by its folders (ContactsNotHidden) is left out.
-- Columns: each field of p_fields (a Contacts column; with its p_guides
-- mark 1, its guide text under "#" + the field), then id (from 0), id_key,
-- id_contacts, id_tree.
CREATE FUNCTION ContactSearchRows(p_fields text[], p_guides integer[], p_keys integer[], p_contacts integer[],
                                  p_trees integer[])
RETURNS refcursor
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp
-- The caller reads every row of the cursor: plan for all of them, not the first.
SET cursor_tuple_fraction = 1
-- A few thousand rows read by their keys gain nothing from compiling the
-- statement first, which would cost more than the reading.
SET jit = off
AS $$
DECLARE
  v_hidden constant text[] := coalesce(tarvix_hidden_columns(), '{}');
  v_list text := '';
  v_ids text := '';
  v_joins text := '';
  v_links text;
  v_alias text;
  v_field text;
  v_type text;
  v_seen integer[];
  t record;
  c refcursor;
BEGIN
  FOR i IN 1 .. coalesce(cardinality(p_fields), 0) LOOP
    v_field := lower(btrim(p_fields[i]));
    SELECT format_type(a.atttypid, a.atttypmod) INTO v_type FROM pg_attribute a
     WHERE a.attrelid = 'contacts'::regclass AND a.attname = v_field AND a.attnum > 0 AND NOT a.attisdropped;
    CONTINUE WHEN v_type IS NULL;
    IF coalesce(p_guides[i], 0) = 1 THEN
      IF v_field = ANY (v_hidden) THEN
        v_list := v_list || format('NULL::varchar AS %I, ', '#' || p_fields[i]);
      ELSE
        -- The guide id is read with the row (under a name no column of
        -- Contacts has), so that the guide is asked by its key alone.
        SELECT * INTO t FROM ContactSearchTest(v_field, 1, '');
        v_alias := 'guide' || i;
        WHILE EXISTS (SELECT 1 FROM pg_attribute a WHERE a.attrelid = 'contacts'::regclass AND a.attname = v_alias) LOOP
          v_alias := '_' || v_alias;
        END LOOP;
        v_ids := v_ids || format(', %s AS %I', t.id, v_alias);
        v_joins := v_joins || format(' LEFT JOIN LATERAL (SELECT mg.Value FROM MultiGuide mg WHERE mg.id = k.%2$I '
                                     'OFFSET 0) g%1$s ON true', i, v_alias);
        v_list := v_list || format('g%s.Value AS %I, ', i, '#' || p_fields[i]);
      END IF;
    ELSE
      v_list := v_list || format('%s AS %I, ', CASE WHEN v_field = ANY (v_hidden) THEN format('NULL::%s', v_type)
                                                    ELSE format('k.%I', v_field) END, p_fields[i]);
    END IF;
  END LOOP;
  -- The links in the order given; for a user who is no administrator, those
  -- of the contacts he sees (the list stays in its order, the numbers of
  -- the links left out are not given again).
  v_links := 'unnest($1::integer[], $2::integer[], $3::integer[]) WITH ORDINALITY h(id_key, id_contacts, id_tree, n)';
  IF NOT CrmAdministrator() THEN
    v_seen := ContactsNotHidden(p_contacts, tarvix_denied_folders());
    v_links := '(SELECT h.* FROM ' || v_links || ' WHERE h.id_contacts IN (SELECT unnest($4::integer[])) ORDER BY h.n) h';
  END IF;
  OPEN c FOR EXECUTE
    'SELECT ' || v_list || '(h.n - 1)::integer AS id, h.id_key, h.id_contacts, h.id_tree FROM ' || v_links
    || ' CROSS JOIN LATERAL (SELECT k.*' || v_ids || ' FROM public.contacts k WHERE k.id_contacts = h.id_contacts OFFSET 0) k'
    || v_joins || ' ORDER BY h.n'
    USING coalesce(p_keys, '{}'), coalesce(p_contacts, '{}'), coalesce(p_trees, '{}'), v_seen;
  RETURN c;
END
$$;
