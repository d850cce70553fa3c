SELECT tarvix_drop_routine('SELECT_FIELD_COMPONENT2');
-- The card elements of a user with their place, size and look: edits only
-- for the fields the user's roles may see, memos and a field's guide table
-- and picture not for a field they may not see, every other element whatever
-- its field. Width, Height and Color come first with their defaults applied,
-- then every column of the element's component_position row as stored (the
-- user's own row first, else another user's). X and Y are the user's own
-- stored place, else the point at which the element was created (as
-- PositionComponentX/Y give them). Each table is read once and joined by
-- hash: no look-up per element. The last column, design_stamp, is the
-- database's design stamp as of the same reading (CardDesignStamp.sql).
CREATE FUNCTION SELECT_FIELD_COMPONENT2(p_id_user integer, p_cursor refcursor DEFAULT NULL) RETURNS refcursor
LANGUAGE plpgsql AS $$
DECLARE
  c refcursor := p_cursor;   -- a caller reading it in the same round names it
  is_admin boolean := EXISTS (SELECT 1 FROM tUserRole WHERE id_user = p_id_user AND id_role = 1);
BEGIN
  OPEN c FOR
    WITH names AS (
      -- The caption of each field: its first row.
      SELECT DISTINCT ON (lower(trim(f.Field))) lower(trim(f.Field)) AS field, f.Field_Name
        FROM Field_Name f
       WHERE f.Field IS NOT NULL
       ORDER BY lower(trim(f.Field)), f.id),
    allowed AS (
      SELECT lower(trim(f.Field)) AS field
        FROM Field_Name f
       WHERE is_admin
          OR f.id IN (SELECT cr.id_column FROM tColumnRole cr
                        JOIN tUserRole ur ON ur.id_role = cr.id_role
                       WHERE ur.id_user = p_id_user)),
    rows AS (
      SELECT cd.* FROM contacts_design cd
       WHERE cd.id_user = p_id_user AND cd.Component ILIKE '%edit%'
         AND lower(trim(cd.Field)) IN (SELECT field FROM allowed)
      UNION ALL
      -- Memos, a field's guide table and its picture: not for a field the
      -- user's roles may not see.
      SELECT cd.* FROM contacts_design cd
       WHERE cd.id_user = p_id_user AND coalesce(cd.Component, '') NOT ILIKE '%edit%'
         AND (lower(trim(coalesce(cd.Component, ''))) NOT IN ('memo', 'grid', 'sqlimage')
              OR lower(trim(coalesce(cd.Field, ''))) IN (SELECT field FROM allowed)
              OR lower(trim(coalesce(cd.Field, ''))) NOT IN (SELECT field FROM names))),
    stored AS (
      -- Each element's component_position row: the user's own first.
      SELECT DISTINCT ON (p.id_component) p.*
        FROM component_position p
       WHERE p.id_component IN (SELECT id FROM rows)
       ORDER BY p.id_component, (p.id_user = p_id_user) DESC, p.id),
    own AS (
      -- The user's own stored place of each element.
      SELECT DISTINCT ON (p.id_component) p.id_component, p.X, p.Y
        FROM component_position p
       WHERE p.id_user = p_id_user AND p.id_component IN (SELECT id FROM rows)
       ORDER BY p.id_component, p.id)
    SELECT r.Component AS component,
           (r.Name || coalesce(r.NumberName::text, ''))::varchar(250) AS Name,
           r.Field AS Field,
           coalesce(own.X, r.X)::integer AS X,
           coalesce(own.Y, r.Y)::integer AS Y,
           r.ShowButton AS ShowButton,
           r.LinkGridLevel AS LinkGridLevel,
           r.LinkGridParent AS LinkGridParent,
           CASE WHEN coalesce(cp.Width, 0) = 0 THEN r.ColumnWidth ELSE cp.Width END AS Width,
           CASE WHEN coalesce(cp.Height, 0) = 0 THEN 21 ELSE cp.Height END AS Height,
           CASE WHEN cp.Color IS NULL OR cp.Color = -1 THEN 8454143 ELSE cp.Color END AS Color,
           cp.*,
           fn.Field_Name AS Field_Name,
           (SELECT s.stamp FROM tarvix_design_stamp s LIMIT 1) AS design_stamp
      FROM rows r
      LEFT JOIN stored cp ON cp.id_component = r.id
      LEFT JOIN own ON own.id_component = r.id
      LEFT JOIN names fn ON fn.field = lower(trim(r.Field))
     ORDER BY r.Component, (r.Name || coalesce(r.NumberName::text, '')) DESC;
  RETURN c;
END
$$;
