SELECT tarvix_drop_routine('SELECT_CONTACTS_ONE');
-- One contact as a row of the user's contacts grid: every column of Contacts, the
-- guide text of each guide field of the user's card ("#" + the field name)
-- and the contact's colour mark (UserColor, '0' without one). The columns
-- follow the user's design, so the rows come back through a cursor.
CREATE FUNCTION SELECT_CONTACTS_ONE(p_id_contacts integer, p_id_user integer) RETURNS refcursor
LANGUAGE plpgsql AS $$
DECLARE
  c refcursor;
BEGIN
  OPEN c FOR EXECUTE ContactsGridSql(p_id_user)
    || ' WHERE k.id_contacts = $1'
    USING p_id_contacts;
  RETURN c;
END
$$;
