SELECT tarvix_drop_routine('androidExpandWarehouse');
-- The nomenclature folders below p_current for the mobile client, depth
-- first: p_current itself as "Склад" on level 0, then every folder below it
-- (an item that is the parent of another, or any item at the top), each
-- followed at once by its own sub-folders, siblings by name.
CREATE FUNCTION androidExpandWarehouse(p_current char(20))
RETURNS TABLE (id_temp integer, id bigint, NamePos varchar, intLevel integer)
-- PL/pgSQL: the tables it reads may come later in the upgrade than the routine.
LANGUAGE plpgsql STABLE AS $$
BEGIN
  RETURN QUERY
  WITH RECURSIVE start(id) AS (SELECT coalesce(nullif(trim(p_current), ''), '0')::bigint),
  folders AS (
    SELECT g.id, g.NamePos, g.id_parent FROM nGuide g
     WHERE coalesce(g.id_parent, 0) = 0 OR EXISTS (SELECT 1 FROM nGuide c WHERE c.id_parent = g.id)
  ), walk AS (
    SELECT f.id, f.NamePos, 1 AS lvl, ARRAY[row_number() OVER (ORDER BY f.NamePos, f.id)] AS path
      FROM folders f, start s WHERE coalesce(f.id_parent, 0) = s.id AND f.id <> s.id
    UNION ALL
    SELECT f.id, f.NamePos, w.lvl + 1, w.path || row_number() OVER (PARTITION BY w.id ORDER BY f.NamePos, f.id)
      FROM folders f JOIN walk w ON f.id_parent = w.id
     WHERE w.lvl < 100
  )
  SELECT (row_number() OVER (ORDER BY x.path))::integer, x.id, x.NamePos, x.lvl
    FROM (SELECT s.id, 'Склад'::varchar AS NamePos, 0 AS lvl, ARRAY[]::bigint[] AS path FROM start s
          UNION ALL SELECT w.id, w.NamePos, w.lvl, w.path FROM walk w) x
   ORDER BY x.path;
END
$$;
