SELECT tarvix_drop_routine('androidDeleteWarPr');
-- Deletes a stock movement from the mobile client (it stays, marked) and
-- journals it, in one transaction; p_kol is the position's stock after it.
CREATE FUNCTION androidDeleteWarPr(p_id integer, p_id_user integer, INOUT p_kol numeric DEFAULT NULL)
LANGUAGE plpgsql AS $$
DECLARE
  v_position bigint;
BEGIN
  -- The acting user is the connection's CRM user (ActingCrmUser).
  p_id_user := ActingCrmUser(p_id_user);
  UPDATE nWarehouse w SET BitDelete = 1 WHERE w.id = p_id RETURNING w.id_position INTO v_position;
  INSERT INTO android_nWarehouseHistory (id_position, id_user, date_oper, id_nWarehouse, Comment)
    VALUES (v_position, p_id_user, getdate(), p_id, 'delete');
  p_kol := coalesce((SELECT sum(CASE WHEN w.TypeOp = 1 THEN w.wCount ELSE -w.wCount END) FROM nWarehouse w
                    WHERE w.id_position = v_position AND coalesce(w.BitDelete, 0) = 0), 0);
END
$$;
