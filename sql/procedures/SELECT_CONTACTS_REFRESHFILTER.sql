SELECT tarvix_drop_routine('SELECT_CONTACTS_REFRESHFILTER');
-- The last result of a filter in this session (the FILTERS_RESULT rows that
-- FilterResultReplace wrote under FilterResultSession) as rows of the
-- user's contacts grid: every column of Contacts, the guide texts of the
-- user's card and the colour mark, each contact once, by number.
-- Reads with the owner's rights, the contacts by their keys, so that an
-- ordinary login reads them on the key's index as well and no row rule is
-- tested row by row (through the view tarvix_masked.contacts his closed
-- folders' contacts are computed whole for every read). The view's rules
-- hold for the CRM user of the connection all the same: a contact hidden
-- from him by its folders is left out (ContactsNotHidden), a field hidden
-- from him (tarvix_hidden_columns) is shown empty, and so is its guide text;
-- the guide fields are those of his own card.
CREATE FUNCTION SELECT_CONTACTS_REFRESHFILTER(p_id_filters bigint, p_id_user integer) RETURNS refcursor
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp
-- The grid reads every row of the cursor: plan for all of them.
SET cursor_tuple_fraction = 1
AS $$
DECLARE
  v_admin constant boolean := CrmAdministrator();
  v_hidden text[];
  v_ids integer[];
  v_sql text;
  v_list text;
  v_at integer;
  c refcursor;
BEGIN
  SELECT coalesce(array_agg(DISTINCT r.id_contacts::integer), '{}') INTO v_ids FROM FILTERS_RESULT r
   WHERE r.crm_session = FilterResultSession() AND r.id_filters = p_id_filters;
  IF v_admin THEN
    v_sql := ContactsGridSql(p_id_user);
  ELSE
    v_ids := ContactsNotHidden(v_ids, tarvix_denied_folders());
    v_sql := ContactsGridSql(CASE WHEN p_id_user = CurrentCrmUser() THEN p_id_user END);
    -- The contacts as the view shows them to him: his hidden fields empty,
    -- before the guide texts are joined to them.
    v_hidden := coalesce(tarvix_hidden_columns(), '{}');
    SELECT string_agg(CASE WHEN a.attname = ANY (v_hidden) AND a.attname <> 'id_contacts'
                           THEN format('NULL::%s AS %I', format_type(a.atttypid, a.atttypmod), a.attname)
                           ELSE format('c.%I', a.attname) END, ', ' ORDER BY a.attnum)
      INTO v_list
      FROM pg_attribute a
     WHERE a.attrelid = 'public.contacts'::regclass AND a.attnum > 0 AND NOT a.attisdropped AND a.attgenerated = '';
    v_at := position(' FROM Contacts k ' IN v_sql || ' ');
    IF v_at = 0 THEN
      RAISE EXCEPTION 'ContactsGridSql gave no "FROM Contacts k": %', v_sql;
    END IF;
    v_sql := overlay(v_sql PLACING format(' FROM (SELECT %s FROM public.contacts c WHERE c.id_contacts = ANY ($1)) k ',
                                          v_list)
                     FROM v_at FOR length(' FROM Contacts k '));
  END IF;
  OPEN c FOR EXECUTE v_sql || ' WHERE k.id_contacts = ANY ($1) ORDER BY k.id_contacts' USING v_ids;
  RETURN c;
END
$$;
