SELECT tarvix_drop_routine('ContactsGridCursor');
-- A folder's rows for the contacts grid of an ordinary login, as a cursor
-- named p_cursor (a big folder's SCROLL WITH HOLD, read block by block; a
-- folder read whole, p_hold false, a plain one that ends with its
-- transaction): the rows and columns the grid's
-- select (ContactsGridSql of the connection's CRM user, with the guide
-- texts of his card and the colour mark) gives through the masked view of
-- contacts, of the contacts linked to folder p_id_tree, in the order of the
-- grid columns p_sort (descending where p_descending holds 1), then the
-- contact number (descending when p_sort names id_contacts so).
-- Runs with the owner's rights on the table itself, so that the order walks
-- the table's indexes (no index orders a column of the masked view, and the
-- view's barrier keeps the order out of it: the folder would be sorted whole
-- before its first row), and holds the view's rules for the CRM user of the
-- connection itself: a field hidden from him (tarvix_hidden_columns) is
-- empty in every row and orders nothing, and only the contacts he may see
-- (those with a link outside the folders closed to him, or with none in
-- them: tarvix_denied_folders) are rows. The statement is this routine's own:
-- p_sort names only columns of Contacts, the select's guide columns
-- ("#" + field) or its colour mark; anything else is refused.
CREATE FUNCTION ContactsGridCursor(p_id_tree integer, p_sort text[], p_descending integer[],
    p_cursor text, p_hold boolean DEFAULT true)
RETURNS refcursor
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp
AS $$
DECLARE
  v_hidden constant text[] := coalesce(tarvix_hidden_columns(), '{}');
  v_grid text := ContactsGridSql(CurrentCrmUser());
  v_denied constant integer[] := CASE WHEN CrmAdministrator() THEN '{}' ELSE tarvix_denied_folders() END;
  v_rule text := 'true';
  v_list text := '';
  v_order text[] := '{}';
  v_number text := 'k.id_contacts';
  v_column text;
  v_desc text;
  r record;
  c refcursor;
BEGIN
  -- The contacts as the masked view shows them: its columns in its order.
  FOR r IN SELECT a.attname AS n, format_type(a.atttypid, a.atttypmod) AS typ
             FROM pg_attribute a
            WHERE a.attrelid = 'public.contacts'::regclass AND a.attnum > 0 AND NOT a.attisdropped
              AND a.attgenerated = ''
            ORDER BY a.attnum LOOP
    v_list := v_list || CASE WHEN v_list = '' THEN '' ELSE ', ' END
           || CASE WHEN r.n <> 'id_contacts' AND r.n::text = ANY (v_hidden) THEN format('NULL::%s AS %I', r.typ, r.n)
                   ELSE format('c.%I', r.n) END;
  END LOOP;
  -- The grid's select reads them in place of the view (its FROM begins
  -- with "Contacts k").
  IF position(' FROM Contacts k' IN v_grid) = 0 THEN
    RAISE EXCEPTION 'ContactsGridSql gave no "FROM Contacts k"';
  END IF;
  -- The contacts he may see, as the masked view's rule has them: none
  -- whose every link is into a folder closed to him. Two questions of a
  -- contact's links by their index, whatever the size of the closed folders.
  IF cardinality(v_denied) > 0 THEN
    v_rule := 'NOT EXISTS (SELECT 1 FROM public.linksTreeContacts l WHERE l.id_contacts = c.id_contacts '
           || 'AND l.id_tree = ANY ($2)) OR EXISTS (SELECT 1 FROM public.linksTreeContacts o '
           || 'WHERE o.id_contacts = c.id_contacts AND NOT coalesce(o.id_tree = ANY ($2), false))';
  END IF;
  v_grid := overlay(v_grid PLACING ' FROM (SELECT ' || v_list || ' FROM public.contacts c WHERE ' || v_rule || ') k'
                    FROM position(' FROM Contacts k' IN v_grid) FOR length(' FROM Contacts k'));

  FOR i IN 1 .. coalesce(cardinality(p_sort), 0) LOOP
    v_desc := CASE WHEN coalesce(p_descending[i], 0) = 1 THEN ' DESC' ELSE '' END;
    v_column := lower(btrim(p_sort[i]));
    IF v_column = 'id_contacts' THEN
      v_number := 'k.id_contacts' || v_desc;
    ELSIF v_column = 'usercolor' THEN
      v_order := v_order || ('g.usercolor' || v_desc);
    ELSIF left(p_sort[i], 1) = '#' THEN
      -- A guide column of the select, by the name it has there.
      IF position(format(' AS %I', p_sort[i]) IN v_grid) = 0 THEN
        RAISE EXCEPTION USING ERRCODE = '42703', MESSAGE = format('Нет столбца %s.', p_sort[i]);
      END IF;
      v_order := v_order || (format('g.%I', p_sort[i]) || v_desc);
    ELSIF NOT EXISTS (SELECT 1 FROM pg_attribute a
                       WHERE a.attrelid = 'public.contacts'::regclass AND a.attname = v_column
                         AND a.attnum > 0 AND NOT a.attisdropped AND a.attgenerated = '') THEN
      RAISE EXCEPTION USING ERRCODE = '42703', MESSAGE = format('Нет столбца %s.', p_sort[i]);
    ELSIF NOT v_column = ANY (v_hidden) THEN
      -- A hidden field is empty in every row: it changes no order.
      v_order := v_order || (format('g.%I', v_column) || v_desc);
    END IF;
  END LOOP;
  v_order := v_order || replace(v_number, 'k.', 'g.');

  EXECUTE format('DECLARE %I %s FOR SELECT g.* FROM (', p_cursor,
                 CASE WHEN p_hold THEN 'SCROLL CURSOR WITH HOLD' ELSE 'NO SCROLL CURSOR' END) || v_grid
    || ' WHERE k.id_contacts IN (SELECT l.id_contacts FROM public.linksTreeContacts l WHERE l.id_tree = $1)) g'
    || ' ORDER BY ' || array_to_string(v_order, ', ')
    USING p_id_tree, v_denied;
  c := p_cursor;
  RETURN c;
END
$$;
