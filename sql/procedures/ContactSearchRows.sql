SELECT tarvix_drop_routine('ContactSearchRows');
-- The rows of the all-field search (SELECT_FULLFIND) for the folder links it
-- found (p_keys, p_contacts, p_trees, in the order of the result), read by
-- the contact's key with the owner's rights, so that an ordinary login reads
-- them on the key's index as well (through the view tarvix_masked.contacts
-- the closed folders of his are computed whole for every read). The view's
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
AS $$
DECLARE
  v_hidden constant text[] := coalesce(tarvix_hidden_columns(), '{}');
  v_list text := '';
  v_joins text := '';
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
        SELECT * INTO t FROM ContactSearchTest(v_field, 1, '');
        v_joins := v_joins || format(' LEFT JOIN MultiGuide g%1$s ON g%1$s.id = %2$s', i, t.id);
        v_list := v_list || format('g%s.Value AS %I, ', i, '#' || p_fields[i]);
      END IF;
    ELSE
      v_list := v_list || format('%s AS %I, ', CASE WHEN v_field = ANY (v_hidden) THEN format('NULL::%s', v_type)
                                                    ELSE format('k.%I', v_field) END, p_fields[i]);
    END IF;
  END LOOP;
  v_seen := CASE WHEN CrmAdministrator() THEN p_contacts ELSE ContactsNotHidden(p_contacts, tarvix_denied_folders()) END;
  OPEN c FOR EXECUTE
    'SELECT ' || v_list || '(h.n - 1)::integer AS id, h.id_key, h.id_contacts, h.id_tree '
    || 'FROM unnest($1::integer[], $2::integer[], $3::integer[]) WITH ORDINALITY h(id_key, id_contacts, id_tree, n) '
    || 'JOIN public.contacts k ON k.id_contacts = h.id_contacts' || v_joins
    || ' WHERE k.id_contacts = ANY ($4::integer[]) ORDER BY h.n'
    USING coalesce(p_keys, '{}'), coalesce(p_contacts, '{}'), coalesce(p_trees, '{}'), v_seen;
  RETURN c;
END
$$;
