SELECT tarvix_drop_routine('WarehouseStockLock');
-- Takes the stock lock of a position until the end of the transaction and
-- returns its quantity on hand (WarehouseBalance; 0 without live operations)
-- as it stands once the lock is held: committed operations of others and the
-- transaction's own. A write that may lower a balance reads it under this
-- lock before and after writing, so writers of one position queue behind
-- each other and the second one sees what the first one left. Reservations
-- (WarehouseReserveSave) queue on the same lock.
CREATE FUNCTION WarehouseStockLock(p_position bigint) RETURNS numeric
LANGUAGE plpgsql AS $$
DECLARE
  v_on_hand numeric;
BEGIN
  PERFORM pg_advisory_xact_lock(hashtext('tarvix.stock'), coalesce(p_position, 0)::integer);
  SELECT coalesce(sum(b.KOL), 0) INTO v_on_hand FROM WarehouseBalance() b WHERE b.id_position = p_position;
  RETURN trim_scale(v_on_hand);
END
$$;
