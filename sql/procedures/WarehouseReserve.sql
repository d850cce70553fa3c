SELECT tarvix_drop_routine('WarehouseReserve');
-- The reserved quantity of every position that has a live reserve entry
-- (FlagDelete not 1): additions (Oper 0 or none) counted, removals (Oper 1)
-- subtracted. Every warehouse list and report reads the reserve from here.
CREATE FUNCTION WarehouseReserve() RETURNS TABLE (id_position bigint, Reserve numeric(18,4))
LANGUAGE sql STABLE AS $$
  SELECT r.id_warehouse::bigint,
         sum(CASE WHEN coalesce(r.Oper, 0) = 1 THEN -coalesce(r.amount, 0) ELSE coalesce(r.amount, 0) END)::numeric(18,4)
    FROM nWarehouseReserve r
   WHERE coalesce(r.FlagDelete, 0) = 0 AND r.id_warehouse IS NOT NULL
   GROUP BY r.id_warehouse
$$;
