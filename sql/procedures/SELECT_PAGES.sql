SELECT tarvix_drop_routine('SELECT_PAGES');
-- The rows of a page for one contact's card, newest first; a row without a
-- contact shows on every card. Columns as PageSelectList gives them, through
-- a cursor (their number follows the page). A caller that fetches the rows
-- in the same round trip as the call names the cursor; without a name the
-- server makes one up. The card reads every row, so the cursor is planned
-- for the whole result (a cursor is planned for its first rows otherwise,
-- which walks a large page backwards instead of using the contact's index).
CREATE FUNCTION SELECT_PAGES(p_PageName varchar, p_id_contacts integer, p_cursor refcursor DEFAULT NULL)
RETURNS refcursor
LANGUAGE plpgsql
SET cursor_tuple_fraction = 1
AS $$
DECLARE
  c refcursor := p_cursor;
BEGIN
  OPEN c FOR EXECUTE format('SELECT %s FROM %I p WHERE p.id_contacts = $1 OR p.id_contacts IS NULL ORDER BY p.id DESC',
                            PageSelectList(p_PageName), lower(btrim(p_PageName)))
    USING p_id_contacts;
  RETURN c;
END
$$;
