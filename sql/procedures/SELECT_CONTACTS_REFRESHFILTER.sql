SELECT tarvix_drop_routine('SELECT_CONTACTS_REFRESHFILTER');
-- The last result of a filter as rows of the user's contacts grid: every
-- column of Contacts, the guide texts of the user's card and the colour mark,
-- each contact once. The stored contacts are read as a list of keys, so
-- that an ordinary login's view of the contacts reads them on the key's
-- index (it takes no join condition inside).
CREATE FUNCTION SELECT_CONTACTS_REFRESHFILTER(p_id_filters bigint, p_id_user integer) RETURNS refcursor
LANGUAGE plpgsql AS $$
DECLARE
  c refcursor;
BEGIN
  OPEN c FOR EXECUTE ContactsGridSql(p_id_user)
    || ' WHERE k.id_contacts = ANY (ARRAY(SELECT r.id_contacts::integer FROM FILTERS_RESULT r WHERE r.id_filters = $1))'
       ' ORDER BY k.id_contacts'
    USING p_id_filters;
  RETURN c;
END
$$;
