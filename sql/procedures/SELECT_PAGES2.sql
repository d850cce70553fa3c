SELECT tarvix_drop_routine('SELECT_PAGES2');
-- The rows of a page that all contacts got in a period (from p_DateBegin up
-- to p_DateEnd, both to the minute, the end excluded), newest first, with the
-- contact (PIC) and its name (PPZ, by the one title rule: the value of the
-- user's naming column, a guide field's guide text, else "№" and the
-- number). Columns as SELECT_PAGES, through a cursor, named as SELECT_PAGES
-- names it. Every row is read, so the cursor is planned for
-- the whole result, as SELECT_PAGES's: planned for its first rows, a period
-- of a large page would be found by walking the whole page backwards
-- instead of through the record date's index.
CREATE FUNCTION SELECT_PAGES2(p_PageName varchar, p_id_contacts integer, p_FieldApp varchar,
    p_DateBegin timestamp, p_DateEnd timestamp, p_cursor refcursor DEFAULT NULL) RETURNS refcursor
LANGUAGE plpgsql
SET cursor_tuple_fraction = 1
AS $$
DECLARE
  c refcursor := p_cursor;
  -- The contact is named as in every list of the session's user
  -- (ContactTitleSql); p_FieldApp is kept for its callers.
  v_ppz text := ContactTitleSql('k');
BEGIN
  OPEN c FOR EXECUTE format('SELECT %s, p.id_contacts AS PIC, %s AS PPZ FROM %I p '
                            'LEFT JOIN Contacts k ON k.id_contacts = p.id_contacts '
                            'WHERE p.daterecord >= date_trunc(''minute'', $1) AND p.daterecord < date_trunc(''minute'', $2) '
                            'ORDER BY p.id DESC',
                            PageSelectList(p_PageName), v_ppz, lower(btrim(p_PageName)))
    USING p_DateBegin, p_DateEnd;
  RETURN c;
END
$$;
