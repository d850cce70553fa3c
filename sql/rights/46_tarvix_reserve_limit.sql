-- A position's reserve (its live reservation entries, additions less
-- removals) never exceeds its quantity on hand (its live stock operations),
-- whatever writes the entries: the reserve editor's routine, a window or
-- plain SQL, an administrator too. A statement that makes some position's
-- reserve grow takes that position's stock lock (the one WarehouseStockLock
-- and WarehouseReserveSave take) and then reads both totals as committed by
-- everyone, with the owner's rights (no contact's rows left out): two users
-- reserving the last unit at once queue there, and the second one sees the
-- first one's entry. The statement is refused with SQLSTATE TXC03 when the
-- reserve would exceed the stock; a change that lowers a reserve always
-- passes. Existing entries are not checked until one of them grows.
CREATE OR REPLACE FUNCTION tarvix_reserve_limit_check() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_positions bigint[];
  v_position bigint;
  v_reserved numeric;
  v_on_hand numeric;
BEGIN
  -- The positions whose reserve the statement made grow.
  IF TG_OP = 'INSERT' THEN
    SELECT array_agg(DISTINCT n.id_warehouse::bigint ORDER BY n.id_warehouse::bigint) INTO v_positions
      FROM tarvix_new_entries n
     WHERE n.id_warehouse IS NOT NULL AND coalesce(n.FlagDelete, 0) = 0
       AND (CASE WHEN coalesce(n.Oper, 0) = 1 THEN -coalesce(n.amount, 0) ELSE coalesce(n.amount, 0) END) > 0;
  ELSE
    SELECT array_agg(c.pos ORDER BY c.pos) INTO v_positions FROM (
      SELECT e.pos FROM (
        SELECT n.id_warehouse::bigint AS pos,
               CASE WHEN coalesce(n.FlagDelete, 0) = 1 THEN 0
                    WHEN coalesce(n.Oper, 0) = 1 THEN -coalesce(n.amount, 0) ELSE coalesce(n.amount, 0) END AS d
          FROM tarvix_new_entries n
        UNION ALL
        SELECT o.id_warehouse::bigint,
               -CASE WHEN coalesce(o.FlagDelete, 0) = 1 THEN 0
                     WHEN coalesce(o.Oper, 0) = 1 THEN -coalesce(o.amount, 0) ELSE coalesce(o.amount, 0) END
          FROM tarvix_old_entries o) e
       WHERE e.pos IS NOT NULL
       GROUP BY e.pos HAVING sum(e.d) > 0) c;
  END IF;
  FOREACH v_position IN ARRAY coalesce(v_positions, '{}') LOOP
    PERFORM pg_advisory_xact_lock(hashtext('tarvix.stock'), v_position::integer);
    -- Read after the lock is held: what the user before in the queue left.
    SELECT coalesce(sum(CASE WHEN coalesce(r.Oper, 0) = 1 THEN -coalesce(r.amount, 0) ELSE coalesce(r.amount, 0) END), 0)
      INTO v_reserved
      FROM nWarehouseReserve r WHERE r.id_warehouse = v_position AND coalesce(r.FlagDelete, 0) = 0;
    SELECT coalesce(sum(CASE WHEN coalesce(w.TypeOp, 0) = 1 THEN coalesce(w.wCount, 0) ELSE -coalesce(w.wCount, 0) END), 0)
      INTO v_on_hand
      FROM nWarehouse w WHERE w.id_position = v_position AND coalesce(w.BitDelete, 0) = 0;
    IF v_reserved > v_on_hand THEN
      RAISE EXCEPTION USING ERRCODE = 'TXC03',
        MESSAGE = format('Резерв не может превышать остаток на складе: в наличии %s, а в резерве стало бы %s. '
                         'Изменения не внесены.', trim_scale(v_on_hand), trim_scale(v_reserved));
    END IF;
  END LOOP;
  RETURN NULL;
END
$$;

-- The check after every statement that adds or changes entries, and the
-- indexes it reads the two totals of a position by.
DO $reserve_limit$
BEGIN
  IF to_regclass('nwarehousereserve') IS NULL OR to_regclass('nwarehouse') IS NULL THEN
    RETURN;
  END IF;
  CREATE INDEX IF NOT EXISTS nWarehouse_position ON nWarehouse (id_position);
  CREATE INDEX IF NOT EXISTS nWarehouseReserve_position ON nWarehouseReserve (id_warehouse);
  DROP TRIGGER IF EXISTS tarvix_reserve_limit_insert ON nWarehouseReserve;
  DROP TRIGGER IF EXISTS tarvix_reserve_limit_update ON nWarehouseReserve;
  CREATE TRIGGER tarvix_reserve_limit_insert AFTER INSERT ON nWarehouseReserve
    REFERENCING NEW TABLE AS tarvix_new_entries
    FOR EACH STATEMENT EXECUTE FUNCTION tarvix_reserve_limit_check();
  CREATE TRIGGER tarvix_reserve_limit_update AFTER UPDATE ON nWarehouseReserve
    REFERENCING OLD TABLE AS tarvix_old_entries NEW TABLE AS tarvix_new_entries
    FOR EACH STATEMENT EXECUTE FUNCTION tarvix_reserve_limit_check();
END
$reserve_limit$;
