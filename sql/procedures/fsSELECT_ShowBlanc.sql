SELECT tarvix_drop_routine('fsSELECT_ShowBlanc');
-- The values of one contact for the elements of a user's card: one row per
-- element bound to a Contacts column (the value as text, a guide field as its
-- guide text, dates as m/d/yyyy h:n:s), then one row per Grid, LinkGrid and
-- SqlLabel element without value. The contact's row and the field list are
-- each read once.
CREATE FUNCTION fsSELECT_ShowBlanc(p_id_user integer, p_id_contacts integer, p_cursor refcursor DEFAULT NULL)
RETURNS refcursor
LANGUAGE plpgsql AS $$
DECLARE
  c refcursor := p_cursor;   -- a caller reading it in the same round names it
  is_admin boolean := EXISTS (SELECT 1 FROM tUserRole WHERE id_user = p_id_user AND id_role = 1);
  contact jsonb;
BEGIN
  SELECT to_jsonb(ct) INTO contact FROM Contacts ct WHERE ct.id_contacts = p_id_contacts;
  OPEN c FOR
    WITH names AS (
      -- Each field's first Field_Name row, read once for all elements.
      SELECT DISTINCT ON (lower(trim(f.Field))) lower(trim(f.Field)) AS field, f.id, f.Guide
        FROM Field_Name f
       WHERE f.Field IS NOT NULL
       ORDER BY lower(trim(f.Field)), f.id),
    cols AS (
      SELECT a.attname::text AS col, sqlserver_type_name(a.atttypid::regtype) AS typ
        FROM pg_attribute a
       WHERE a.attrelid = 'contacts'::regclass AND a.attnum > 0 AND NOT a.attisdropped),
    design AS MATERIALIZED (
      -- The user's elements with their field's key, made once an element
      -- (not once for each field it is compared with).
      SELECT cd.id, cd.Name, cd.NumberName, cd.Field, cd.ShowButton, lower(trim(cd.Field)) AS lfield
        FROM contacts_design cd
       WHERE cd.id_user = p_id_user
         AND lower(trim(cd.Component)) IN ('edit', 'dateedit', 'timeedit', 'label', 'memo', 'linkedit',
                                           'grid', 'linkgrid', 'sqllabel', 'sqlimage')),
    fields AS (
      SELECT cd.id,
             (trim(cd.Name) || trim(coalesce(cd.NumberName::text, ''))) AS cname,
             lower(trim(cd.Name) || trim(coalesce(cd.NumberName::text, ''))) AS lname,
             cd.Field,
             CASE WHEN coalesce(cd.ShowButton, 0) = 0 AND coalesce(fn.Guide, 0) = 1 THEN 1
                  ELSE coalesce(cd.ShowButton, 0) END AS btn,
             CASE WHEN is_admin THEN 0
                  ELSE coalesce((SELECT max(coalesce(cr.OnlyRead, 0)) FROM tColumnRole cr
                                   JOIN tUserRole ur ON ur.id_role = cr.id_role
                                  WHERE ur.id_user = p_id_user AND cr.id_column = fn.id), 0) END AS ro,
             cols.col, cols.typ
        FROM design cd
        JOIN cols ON cols.col = cd.lfield
        LEFT JOIN names fn ON fn.field = cd.lfield),
    valued AS (
      SELECT (row_number() OVER (ORDER BY f.id) - 1)::integer AS k,
             f.cname, f.Field, f.btn, f.ro, f.typ,
             CASE
               WHEN f.lname LIKE 'edit%' OR f.lname LIKE 'linkedit%' THEN
                 CASE WHEN f.btn = 1 THEN
                        (SELECT mg.Value FROM MultiGuide mg
                          WHERE mg.id::text = trim(contact ->> f.col) ORDER BY mg.id LIMIT 1)
                      WHEN f.typ = 'float' THEN ((contact ->> f.col)::numeric(38, 6))::text
                      WHEN f.typ = 'datetime' THEN
                        to_char((contact ->> f.col)::timestamp, 'YYYY-MM-DD HH24:MI:SS')
                      ELSE contact ->> f.col END
               WHEN f.lname LIKE 'dateedit%' OR f.lname LIKE 'timeedit%' THEN
                 (SELECT extract(month FROM t)::int || '/' || extract(day FROM t)::int || '/'
                         || extract(year FROM t)::int || ' ' || extract(hour FROM t)::int || ':'
                         || extract(minute FROM t)::int || ':' || floor(extract(second FROM t))::int
                    FROM (SELECT (contact ->> f.col)::timestamp AS t WHERE f.typ = 'datetime') s)
               ELSE NULL END AS val
        FROM fields f),
    extra AS (
      SELECT ((SELECT count(*) FROM valued) + row_number() OVER (ORDER BY cd.id) - 1)::integer AS k,
             (trim(cd.Name) || trim(coalesce(cd.NumberName::text, ''))) AS cname,
             cd.Field, coalesce(cd.ShowButton, 0) AS btn
        FROM contacts_design cd
       WHERE cd.id_user = p_id_user AND lower(trim(cd.Component)) IN ('grid', 'linkgrid', 'sqllabel'))
    SELECT v.k AS "key", v.cname::varchar(250) AS ComponentName, v.Field::varchar(250) AS Field,
           v.btn::smallint AS ShowButton, v.ro::smallint AS OnlyRead,
           v.val::text AS CurrentValue, v.typ::varchar(250) AS CurType
      FROM valued v
    UNION ALL
    SELECT e.k, e.cname::varchar(250), e.Field::varchar(250), e.btn::smallint, 0::smallint,
           NULL::text, 'varchar'::varchar(250)
      FROM extra e
    ORDER BY 1;
  RETURN c;
END
$$;
