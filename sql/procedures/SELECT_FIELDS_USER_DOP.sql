SELECT tarvix_drop_routine('SELECT_FIELDS_USER_DOP');
-- The grid columns of SELECT_FIELDS_USER numbered from 1 in position order,
-- the contact-number column last, without collapsing equal rows.
CREATE FUNCTION SELECT_FIELDS_USER_DOP(p_id_user integer)
RETURNS TABLE (id bigint, field varchar, field_name varchar, ColumnWidth integer, ColumnIndex integer,
               ColumnVisible smallint, ColumnType varchar)
LANGUAGE plpgsql STABLE AS $$
DECLARE
  is_admin boolean := EXISTS (SELECT 1 FROM tUserRole ur WHERE ur.id_user = p_id_user AND ur.id_role = 1);
BEGIN
  RETURN QUERY
    WITH design AS (
      SELECT cd.id AS design_id, trim(cd.Field)::varchar AS fld, fn.Field_Name::varchar AS caption,
             cd.ColumnWidth AS w, cd.ColumnIndex AS i, cd.ColumnVisible AS v,
             (CASE WHEN lower(trim(cd.Component)) IN ('dateedit', 'timeedit') THEN 'DateEdit' ELSE 'Edit' END)::varchar AS kind
        FROM contacts_design cd
        JOIN Field_Name fn ON lower(trim(fn.Field)) = lower(trim(cd.Field))
       WHERE cd.id_user = p_id_user
         AND lower(trim(cd.Component)) IN ('edit', 'dateedit', 'timeedit', 'memo', 'linkedit')
         AND (is_admin OR fn.id IN (SELECT cr.id_column FROM tColumnRole cr
                                      JOIN tUserRole ur ON ur.id_role = cr.id_role
                                     WHERE ur.id_user = p_id_user))),
    rows AS (
      SELECT 0 AS last, d.design_id, d.fld, d.caption, d.w, d.i, d.v, d.kind
        FROM design d WHERE lower(d.fld) <> 'id_contacts'
      UNION ALL
      SELECT 1, 0, 'id_contacts'::varchar,
             coalesce(dn.caption, '№')::varchar,
             coalesce(iw.W, dn.w, 50), coalesce(iw.ColIndex, dn.i, 0), coalesce(iw.Visible, dn.v, 1)::smallint,
             'Edit'::varchar
        FROM (SELECT 1) one
        LEFT JOIN LATERAL (SELECT d.caption, d.w, d.i, d.v FROM design d
                            WHERE lower(d.fld) = 'id_contacts' LIMIT 1) dn ON true
        LEFT JOIN IdContactsWidth iw ON iw.id_user = p_id_user)
    SELECT row_number() OVER (ORDER BY r.last, r.i, r.design_id), r.fld, r.caption, r.w, r.i, r.v, r.kind
      FROM rows r
     ORDER BY 1;
END
$$;
