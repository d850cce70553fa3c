SELECT tarvix_drop_routine('SELECT_CONTACTS_IDFILTERS');
-- Runs a saved filter for a user (FilterEvaluate, which also replaces the
-- filter's FILTERS_RESULT rows by the result) and returns the contacts found,
-- in the order of the result: the guide text of every guide field ("#" + the
-- column, '' without a value), then every column of Contacts. A contact
-- found by several steps is listed once for each.
-- With p_KOL_STEP_SHOW above 0 and below the filter's number of steps only
-- the first p_KOL_STEP_SHOW steps count.
-- When no step has a condition the candidates themselves are the result: the
-- first result set lists them with their step, a second, empty one follows.
-- The candidates live only in the call's statements, so users may run
-- filters at the same time and a run writes no more than its result.
CREATE FUNCTION SELECT_CONTACTS_IDFILTERS(p_id_filters integer, p_id_user integer, p_KOL_STEP_SHOW integer DEFAULT 0)
RETURNS SETOF refcursor
-- The caller fetches every row, so the cursors are planned for all of them.
LANGUAGE plpgsql SET DateStyle = 'ISO, DMY' SET cursor_tuple_fraction = 1 AS $$
DECLARE
  e record;
  g record;
  c1 refcursor;
  c2 refcursor;
BEGIN
  SELECT * INTO e FROM FilterEvaluate(p_id_filters, p_id_user, p_KOL_STEP_SHOW);
  SELECT * INTO g FROM FilterGuideColumns();
  -- The contacts by their key: the list itself tested on the contacts, so
  -- that an ordinary login's view reads them on the key's index too (it
  -- takes no join condition inside).
  OPEN c1 FOR EXECUTE format('SELECT %s k.*%s FROM unnest($1::integer[], $2::integer[]) WITH ORDINALITY '
                             'm(id_contacts, id_step, ord) JOIN Contacts k ON k.id_contacts = m.id_contacts%s '
                             'WHERE k.id_contacts = ANY ($1::integer[]) ORDER BY m.ord',
                             g.cols, CASE WHEN e.conditioned THEN '' ELSE ', m.id_step' END, g.joins)
    USING e.ids, e.steps;
  RETURN NEXT c1;
  IF NOT e.conditioned THEN
    OPEN c2 FOR EXECUTE format('SELECT %s k.* FROM Contacts k%s WHERE false', g.cols, g.joins);
    RETURN NEXT c2;
  END IF;
END
$$;
