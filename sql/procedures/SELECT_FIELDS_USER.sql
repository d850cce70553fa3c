SELECT tarvix_drop_routine('SELECT_FIELDS_USER');
-- The columns of a user's contacts grid: one row per distinct field, caption,
-- width, position, visibility and kind over the user's field elements whose
-- field the user's roles may see (administrators see every field), and the
-- contact-number column, as the user's IdContactsWidth row sets it.
CREATE FUNCTION SELECT_FIELDS_USER(p_id_user integer)
RETURNS TABLE (field varchar, field_name varchar, ColumnWidth integer, ColumnIndex integer,
               ColumnVisible smallint, ColumnType varchar)
LANGUAGE plpgsql STABLE AS $$
BEGIN
  RETURN QUERY
    SELECT DISTINCT g.fld, g.caption, g.w, g.i, g.v, g.kind FROM UserGridColumns(p_id_user) g;
END
$$;
