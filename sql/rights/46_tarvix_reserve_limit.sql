-- A position's reserve (its live reservation entries, additions less
-- removals) never exceeds its quantity on hand (its live stock operations),
-- whatever writes the entries or the operations: the reserve editor's
-- routine, a window, the Android routines or plain SQL, an administrator
-- too. Every check takes the position's stock lock (the one
-- WarehouseStockLock and WarehouseReserveSave take) and then reads both
-- totals as committed by everyone, with the owner's rights (no contact's
-- rows left out): two users writing one position queue there, and the
-- second one sees what the first one left. A refused change is refused with
-- SQLSTATE TXC03, naming the position and the two figures.
--   reserve entries   a statement that makes some position's reserve grow
--                     (a new entry, a larger one, a deleted or shrunk
--                     removal) is checked at its end;
--   stock operations  a row that lowers a position's quantity on hand (an
--                     issue, a smaller receipt, a deleted receipt) is checked
--                     when its transaction commits, so that a window may
--                     write an operation in several statements, and may
--                     release the reserve it takes in the same transaction.
-- A change that lowers a reserve or raises a stock always passes. Existing
-- entries are not checked until one of them grows or the stock falls.

-- The position's name for the messages.
CREATE OR REPLACE FUNCTION tarvix_reserve_position_name(p_position bigint) RETURNS text
LANGUAGE sql STABLE SET search_path = public, pg_temp AS $$
  SELECT coalesce((SELECT g.NamePos::text FROM nGuide g WHERE g.id = p_position), '№ ' || p_position)
$$;

-- What one reserve entry adds to its position's reserve.
CREATE OR REPLACE FUNCTION tarvix_reserve_share(p_FlagDelete numeric, p_Oper numeric, p_amount numeric) RETURNS numeric
LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE WHEN coalesce(p_FlagDelete, 0) = 1 THEN 0
              WHEN coalesce(p_Oper, 0) = 1 THEN -coalesce(p_amount, 0) ELSE coalesce(p_amount, 0) END::numeric
$$;

-- What one stock operation adds to its position's quantity on hand.
CREATE OR REPLACE FUNCTION tarvix_stock_share(p_BitDelete numeric, p_TypeOp numeric, p_wCount numeric) RETURNS numeric
LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE WHEN coalesce(p_BitDelete, 0) = 1 THEN 0
              WHEN coalesce(p_TypeOp, 0) = 1 THEN coalesce(p_wCount, 0) ELSE -coalesce(p_wCount, 0) END
$$;

-- Takes the position's stock lock and refuses (TXC03) when its reserve now
-- exceeds what is on hand; `p_stock_fell`: the check of a falling stock,
-- where a stock below zero holds no reserve at all. Called by the two
-- triggers below, with the owner's rights they run with.
CREATE OR REPLACE FUNCTION tarvix_reserve_limit_position(p_position bigint, p_stock_fell boolean) RETURNS void
LANGUAGE plpgsql SET search_path = public, pg_temp AS $$
DECLARE
  v_reserved numeric;
  v_on_hand numeric;
BEGIN
  IF p_position IS NULL THEN
    RETURN;
  END IF;
  PERFORM pg_advisory_xact_lock(hashtext('tarvix.stock'), p_position::integer);
  -- Read after the lock is held: what the user before in the queue left.
  SELECT coalesce(sum(tarvix_reserve_share(r.FlagDelete, r.Oper, r.amount)), 0) INTO v_reserved
    FROM nWarehouseReserve r WHERE r.id_warehouse = p_position;
  SELECT coalesce(sum(tarvix_stock_share(w.BitDelete, w.TypeOp, w.wCount)), 0) INTO v_on_hand
    FROM nWarehouse w WHERE w.id_position = p_position;
  IF p_stock_fell AND v_reserved > greatest(v_on_hand, 0) THEN
    RAISE EXCEPTION USING ERRCODE = 'TXC03',
      MESSAGE = format('На складе позиции «%s» не может остаться меньше, чем в резерве: в наличии стало бы %s, '
                       'а в резерве %s. Снимите резерв или уменьшите количество. Изменения не внесены.',
                       tarvix_reserve_position_name(p_position), trim_scale(v_on_hand), trim_scale(v_reserved));
  ELSIF NOT p_stock_fell AND v_reserved > v_on_hand THEN
    RAISE EXCEPTION USING ERRCODE = 'TXC03',
      MESSAGE = format('Резерв позиции «%s» не может превышать остаток на складе: в наличии %s, а в резерве стало бы %s. '
                       'Изменения не внесены.',
                       tarvix_reserve_position_name(p_position), trim_scale(v_on_hand), trim_scale(v_reserved));
  END IF;
END
$$;

-- After a statement on the reserve entries: the positions whose reserve it
-- made grow, in one order (two statements never wait for each other's
-- locks crosswise).
CREATE OR REPLACE FUNCTION tarvix_reserve_limit_check() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_positions bigint[];
  v_position bigint;
BEGIN
  IF TG_OP = 'INSERT' THEN
    SELECT array_agg(c.pos ORDER BY c.pos) INTO v_positions FROM (
      SELECT n.id_warehouse::bigint AS pos FROM tarvix_new_entries n
       WHERE n.id_warehouse IS NOT NULL
       GROUP BY n.id_warehouse HAVING sum(tarvix_reserve_share(n.FlagDelete, n.Oper, n.amount)) > 0) c;
  ELSIF TG_OP = 'DELETE' THEN
    SELECT array_agg(c.pos ORDER BY c.pos) INTO v_positions FROM (
      SELECT o.id_warehouse::bigint AS pos FROM tarvix_old_entries o
       WHERE o.id_warehouse IS NOT NULL
       GROUP BY o.id_warehouse HAVING sum(tarvix_reserve_share(o.FlagDelete, o.Oper, o.amount)) < 0) c;
  ELSE
    SELECT array_agg(c.pos ORDER BY c.pos) INTO v_positions FROM (
      SELECT e.pos FROM (
        SELECT n.id_warehouse::bigint AS pos, tarvix_reserve_share(n.FlagDelete, n.Oper, n.amount) AS d
          FROM tarvix_new_entries n
        UNION ALL
        SELECT o.id_warehouse::bigint, -tarvix_reserve_share(o.FlagDelete, o.Oper, o.amount)
          FROM tarvix_old_entries o) e
       WHERE e.pos IS NOT NULL
       GROUP BY e.pos HAVING sum(e.d) > 0) c;
  END IF;
  FOREACH v_position IN ARRAY coalesce(v_positions, '{}') LOOP
    PERFORM tarvix_reserve_limit_position(v_position, false);
  END LOOP;
  RETURN NULL;
END
$$;

-- At the commit of a transaction that lowered a stock operation's share:
-- its position (for a moved operation, the one it left).
CREATE OR REPLACE FUNCTION tarvix_stock_reserve_check() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  IF TG_OP = 'INSERT' THEN
    PERFORM tarvix_reserve_limit_position(NEW.id_position, true);
  ELSE
    PERFORM tarvix_reserve_limit_position(OLD.id_position, true);
  END IF;
  RETURN NULL;
END
$$;

-- The checks, and the indexes they read the two totals of a position by.
DO $reserve_limit$
BEGIN
  IF to_regclass('nwarehousereserve') IS NULL OR to_regclass('nwarehouse') IS NULL THEN
    RETURN;
  END IF;
  CREATE INDEX IF NOT EXISTS nWarehouse_position ON nWarehouse (id_position);
  CREATE INDEX IF NOT EXISTS nWarehouseReserve_position ON nWarehouseReserve (id_warehouse);
  DROP TRIGGER IF EXISTS tarvix_reserve_limit_insert ON nWarehouseReserve;
  DROP TRIGGER IF EXISTS tarvix_reserve_limit_update ON nWarehouseReserve;
  DROP TRIGGER IF EXISTS tarvix_reserve_limit_delete ON nWarehouseReserve;
  CREATE TRIGGER tarvix_reserve_limit_insert AFTER INSERT ON nWarehouseReserve
    REFERENCING NEW TABLE AS tarvix_new_entries
    FOR EACH STATEMENT EXECUTE FUNCTION tarvix_reserve_limit_check();
  CREATE TRIGGER tarvix_reserve_limit_update AFTER UPDATE ON nWarehouseReserve
    REFERENCING OLD TABLE AS tarvix_old_entries NEW TABLE AS tarvix_new_entries
    FOR EACH STATEMENT EXECUTE FUNCTION tarvix_reserve_limit_check();
  CREATE TRIGGER tarvix_reserve_limit_delete AFTER DELETE ON nWarehouseReserve
    REFERENCING OLD TABLE AS tarvix_old_entries
    FOR EACH STATEMENT EXECUTE FUNCTION tarvix_reserve_limit_check();
  -- Only the rows that lower a stock wait for the commit to be checked.
  DROP TRIGGER IF EXISTS tarvix_stock_reserve_insert ON nWarehouse;
  DROP TRIGGER IF EXISTS tarvix_stock_reserve_update ON nWarehouse;
  DROP TRIGGER IF EXISTS tarvix_stock_reserve_delete ON nWarehouse;
  CREATE CONSTRAINT TRIGGER tarvix_stock_reserve_insert AFTER INSERT ON nWarehouse
    DEFERRABLE INITIALLY DEFERRED FOR EACH ROW
    WHEN (tarvix_stock_share(NEW.BitDelete, NEW.TypeOp, NEW.wCount) < 0)
    EXECUTE FUNCTION tarvix_stock_reserve_check();
  CREATE CONSTRAINT TRIGGER tarvix_stock_reserve_update AFTER UPDATE ON nWarehouse
    DEFERRABLE INITIALLY DEFERRED FOR EACH ROW
    WHEN (tarvix_stock_share(NEW.BitDelete, NEW.TypeOp, NEW.wCount) < tarvix_stock_share(OLD.BitDelete, OLD.TypeOp, OLD.wCount)
          OR NEW.id_position IS DISTINCT FROM OLD.id_position)
    EXECUTE FUNCTION tarvix_stock_reserve_check();
  CREATE CONSTRAINT TRIGGER tarvix_stock_reserve_delete AFTER DELETE ON nWarehouse
    DEFERRABLE INITIALLY DEFERRED FOR EACH ROW
    WHEN (tarvix_stock_share(OLD.BitDelete, OLD.TypeOp, OLD.wCount) > 0)
    EXECUTE FUNCTION tarvix_stock_reserve_check();
END
$reserve_limit$;
