SELECT tarvix_drop_routine('SELECT_FIELDS_USER_DOP');
-- The grid columns of SELECT_FIELDS_USER numbered from 1 in position order,
-- the contact-number column last, without collapsing equal rows.
CREATE FUNCTION SELECT_FIELDS_USER_DOP(p_id_user integer)
RETURNS TABLE (id bigint, field varchar, field_name varchar, ColumnWidth integer, ColumnIndex integer,
               ColumnVisible smallint, ColumnType varchar)
LANGUAGE plpgsql STABLE AS $$
BEGIN
  RETURN QUERY
    SELECT row_number() OVER (ORDER BY g.last, g.i, g.design_id), g.fld, g.caption, g.w, g.i, g.v, g.kind
      FROM UserGridColumns(p_id_user) g
     ORDER BY 1;
END
$$;
