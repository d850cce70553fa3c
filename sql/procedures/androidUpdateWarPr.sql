SELECT tarvix_drop_routine('androidUpdateWarPr');
-- Changes a stock movement from the mobile client (the date given day first;
-- a contact of 0 or below clears it) and journals the change, in one
-- transaction; p_kol is the position's stock after it.
CREATE FUNCTION androidUpdateWarPr(p_TypeOp integer, p_wCount numeric, p_DateOp varchar, p_id integer,
                                   p_id_contacts integer, p_id_user integer, INOUT p_kol numeric DEFAULT NULL)
LANGUAGE plpgsql SET DateStyle = 'ISO, DMY' AS $$
DECLARE
  v_position bigint;
  v_date timestamp := p_DateOp::timestamp;
BEGIN
  -- The acting user is the connection's CRM user (ActingCrmUser).
  p_id_user := ActingCrmUser(p_id_user);
  UPDATE nWarehouse w SET TypeOp = p_TypeOp, wCount = p_wCount, DateOp = v_date,
                          id_contacts = CASE WHEN p_id_contacts > 0 THEN p_id_contacts END
   WHERE w.id = p_id RETURNING w.id_position INTO v_position;
  INSERT INTO android_nWarehouseHistory (id_position, TypeOp, wCount, DateOp, id_contacts, id_user, date_oper,
                                         id_nWarehouse, Comment)
    VALUES (v_position, p_TypeOp, p_wCount, v_date, p_id_contacts, p_id_user, getdate(), p_id, 'update');
  p_kol := coalesce((SELECT sum(CASE WHEN w.TypeOp = 1 THEN w.wCount ELSE -w.wCount END) FROM nWarehouse w
                    WHERE w.id_position = v_position AND coalesce(w.BitDelete, 0) = 0), 0);
END
$$;
