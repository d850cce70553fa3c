SELECT tarvix_drop_routine('WarehouseBalance');
-- The quantity on hand of every position that has a live operation: the
-- receipts (TypeOp 1) added, every other operation subtracted, deleted ones
-- (BitDelete 1) left out. A position without a live operation has no row, so
-- a list that joins its positions to this with a left join shows them with no
-- quantity. Every warehouse list and report reads the balance from here.
CREATE FUNCTION WarehouseBalance() RETURNS TABLE (id_position bigint, KOL numeric(18,4))
LANGUAGE sql STABLE AS $$
  SELECT w.id_position,
         sum(CASE WHEN coalesce(w.TypeOp, 0) = 1 THEN coalesce(w.wCount, 0) ELSE -coalesce(w.wCount, 0) END)::numeric(18,4)
    FROM nWarehouse w
   WHERE coalesce(w.BitDelete, 0) = 0 AND w.id_position IS NOT NULL
   GROUP BY w.id_position
$$;
