SELECT tarvix_drop_routine('SELECT_PAGES');
-- The rows of a page for one contact's card, newest first; a row without a
-- contact shows on every card. Columns as PageSelectList gives them, through
-- a cursor (their number follows the page). A caller that fetches the rows
-- in the same round trip as the call names the cursor; without a name the
-- server makes one up.
-- The contact's rows are always found through the contact's index, then
-- put in order: the rows are found in a subquery that asks for no order, so
-- that walking the page's key backwards (which gives the order but reads the
-- whole page when the contact's rows are its oldest) is never a candidate,
-- and a scan of the whole table is the last resort (a page without the
-- index). The card reads every row, so the cursor is planned for the whole
-- result; its cost grows with the contact's rows, which is no reason to
-- compile it.
CREATE FUNCTION SELECT_PAGES(p_PageName varchar, p_id_contacts integer, p_cursor refcursor DEFAULT NULL)
RETURNS refcursor
LANGUAGE plpgsql
SET cursor_tuple_fraction = 1
SET enable_seqscan = off
SET jit = off
AS $$
DECLARE
  c refcursor := p_cursor;
BEGIN
  OPEN c FOR EXECUTE format('SELECT %s FROM (SELECT * FROM %I WHERE id_contacts = $1 OR id_contacts IS NULL OFFSET 0) p '
                            'ORDER BY p.id DESC',
                            PageSelectList(p_PageName), lower(btrim(p_PageName)))
    USING p_id_contacts;
  RETURN c;
END
$$;
