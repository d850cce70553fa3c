SELECT tarvix_drop_routine('UserGridColumns');
-- Every column of a user's contacts grid, equal rows kept: the user's field
-- elements whose field the user's roles may see (administrators see every
-- field), with caption, width, position, visibility and kind, then the
-- contact-number column (last = 1, design_id 0) as the user's
-- IdContactsWidth row sets it.
CREATE FUNCTION UserGridColumns(p_id_user integer)
RETURNS TABLE (last integer, design_id integer, fld varchar, caption varchar, w integer, i integer,
               v smallint, kind varchar)
LANGUAGE plpgsql STABLE AS $$
DECLARE
  is_admin boolean := EXISTS (SELECT 1 FROM tUserRole ur WHERE ur.id_user = p_id_user AND ur.id_role = 1);
BEGIN
  RETURN QUERY
    WITH design AS (
      SELECT cd.id AS d_id, trim(cd.Field)::varchar AS d_fld, fn.Field_Name::varchar AS d_caption,
             cd.ColumnWidth AS d_w, cd.ColumnIndex AS d_i, cd.ColumnVisible AS d_v,
             (CASE WHEN lower(trim(cd.Component)) IN ('dateedit', 'timeedit') THEN 'DateEdit' ELSE 'Edit' END)::varchar AS d_kind
        FROM contacts_design cd
        JOIN Field_Name fn ON lower(trim(fn.Field)) = lower(trim(cd.Field))
       WHERE cd.id_user = p_id_user
         AND lower(trim(cd.Component)) IN ('edit', 'dateedit', 'timeedit', 'memo', 'linkedit')
         AND (is_admin OR fn.id IN (SELECT cr.id_column FROM tColumnRole cr
                                      JOIN tUserRole ur ON ur.id_role = cr.id_role
                                     WHERE ur.id_user = p_id_user)))
    SELECT 0, d.d_id, d.d_fld, d.d_caption, d.d_w, d.d_i, d.d_v, d.d_kind
      FROM design d WHERE lower(d.d_fld) <> 'id_contacts'
    UNION ALL
    SELECT 1, 0, 'id_contacts'::varchar,
           coalesce(dn.d_caption, '№')::varchar,
           coalesce(iw.W, dn.d_w, 50), coalesce(iw.ColIndex, dn.d_i, 0), coalesce(iw.Visible, dn.d_v, 1)::smallint,
           'Edit'::varchar
      FROM (SELECT 1) one
      LEFT JOIN LATERAL (SELECT d.d_caption, d.d_w, d.d_i, d.d_v FROM design d
                          WHERE lower(d.d_fld) = 'id_contacts' LIMIT 1) dn ON true
      LEFT JOIN IdContactsWidth iw ON iw.id_user = p_id_user;
END
$$;
