SELECT tarvix_drop_routine('SELECT_FIELDS_USER');
-- The columns of a user's contacts grid: one row per distinct field, caption,
-- width, position, visibility and kind over the user's field elements whose
-- field the user's roles may see (administrators see every field), and the
-- contact-number column, as the user's IdContactsWidth row sets it.
CREATE FUNCTION SELECT_FIELDS_USER(p_id_user integer)
RETURNS TABLE (field varchar, field_name varchar, ColumnWidth integer, ColumnIndex integer,
               ColumnVisible smallint, ColumnType varchar)
LANGUAGE plpgsql STABLE AS $$
DECLARE
  is_admin boolean := EXISTS (SELECT 1 FROM tUserRole ur WHERE ur.id_user = p_id_user AND ur.id_role = 1);
BEGIN
  RETURN QUERY
    WITH design AS (
      SELECT trim(cd.Field)::varchar AS fld,
             fn.Field_Name::varchar AS caption,
             cd.ColumnWidth AS w, cd.ColumnIndex AS i, cd.ColumnVisible AS v,
             (CASE WHEN lower(trim(cd.Component)) IN ('dateedit', 'timeedit') THEN 'DateEdit' ELSE 'Edit' END)::varchar AS kind
        FROM contacts_design cd
        JOIN Field_Name fn ON lower(trim(fn.Field)) = lower(trim(cd.Field))
       WHERE cd.id_user = p_id_user
         AND lower(trim(cd.Component)) IN ('edit', 'dateedit', 'timeedit', 'memo', 'linkedit')
         AND (is_admin OR fn.id IN (SELECT cr.id_column FROM tColumnRole cr
                                      JOIN tUserRole ur ON ur.id_role = cr.id_role
                                     WHERE ur.id_user = p_id_user))),
    numbered AS (
      SELECT d.fld, d.caption, d.w, d.i, d.v, d.kind FROM design d WHERE lower(d.fld) <> 'id_contacts'
      UNION
      SELECT 'id_contacts'::varchar,
             coalesce(dn.caption, '№')::varchar,
             coalesce(iw.W, dn.w, 50), coalesce(iw.ColIndex, dn.i, 0), coalesce(iw.Visible, dn.v, 1)::smallint,
             'Edit'::varchar
        FROM (SELECT 1) one
        LEFT JOIN LATERAL (SELECT d.caption, d.w, d.i, d.v FROM design d
                            WHERE lower(d.fld) = 'id_contacts' LIMIT 1) dn ON true
        LEFT JOIN IdContactsWidth iw ON iw.id_user = p_id_user)
    SELECT n.fld, n.caption, n.w, n.i, n.v, n.kind FROM numbered n;
END
$$;
