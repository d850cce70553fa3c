SELECT tarvix_drop_routine('SELECT_CONTACTS_SOME');
-- Some contacts as rows of the user's contacts grid, in one statement: the
-- rows of those the grid shows that colleagues have changed. The columns are
-- those of SELECT_CONTACTS_ONE; a contact the user may not see (or no longer
-- there) gives no row.
CREATE FUNCTION SELECT_CONTACTS_SOME(p_ids integer[], p_id_user integer) RETURNS refcursor
LANGUAGE plpgsql AS $$
DECLARE
  c refcursor;
BEGIN
  OPEN c FOR EXECUTE ContactsGridSql(p_id_user)
    || ' WHERE k.id_contacts = ANY ($1)'
    USING p_ids;
  RETURN c;
END
$$;
