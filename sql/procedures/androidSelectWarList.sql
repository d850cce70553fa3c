SELECT tarvix_drop_routine('androidSelectWarList');
-- The nomenclature items under p_ID for the mobile client: every column of
-- the item, its stock (kol, missing without movements), its reserve (0 when
-- none) and its id as NID.
CREATE FUNCTION androidSelectWarList(p_ID integer) RETURNS refcursor
LANGUAGE plpgsql AS $$
DECLARE
  c refcursor;
BEGIN
  OPEN c FOR
    SELECT g.*,
           (SELECT sum(CASE WHEN w.TypeOp = 1 THEN w.wCount ELSE -w.wCount END) FILTER (WHERE coalesce(w.BitDelete, 0) = 0)
              FROM nWarehouse w WHERE w.id_position = g.id HAVING count(*) > 0) AS kol,
           coalesce((SELECT sum(CASE WHEN coalesce(r.Oper, 0) = 1 THEN -r.amount ELSE r.amount END)
                       FROM nWarehouseReserve r WHERE r.id_warehouse = g.id AND coalesce(r.FlagDelete, 0) = 0), 0) AS reserve,
           g.id::integer AS NID
      FROM nGuide g WHERE g.id_parent = p_ID ORDER BY g.NamePos, g.id;
  RETURN c;
END
$$;
