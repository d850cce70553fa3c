SELECT tarvix_drop_routine('androidInsertWarPr');
-- Records a stock movement from the mobile client (the date given day first)
-- and its journal row, in one transaction; p_Res is the journal row's id and
-- p_kol the position's stock after it.
CREATE FUNCTION androidInsertWarPr(p_id_position integer, p_TypeOp integer, p_wCount numeric, p_DateOp varchar,
                                   p_id_contacts integer, p_id_user integer, INOUT p_Res integer DEFAULT NULL,
                                   INOUT p_kol numeric DEFAULT NULL)
LANGUAGE plpgsql SET DateStyle = 'ISO, DMY' AS $$
DECLARE
  v_id bigint;
  v_date timestamp := p_DateOp::timestamp;
  v_contact integer := CASE WHEN p_id_contacts > 0 THEN p_id_contacts END;
BEGIN
  -- The acting user is the connection's CRM user (ActingCrmUser).
  p_id_user := ActingCrmUser(p_id_user);
  INSERT INTO nWarehouse (id_position, TypeOp, wCount, DateOp, id_contacts)
    VALUES (p_id_position, p_TypeOp, p_wCount, v_date, v_contact) RETURNING id INTO v_id;
  INSERT INTO android_nWarehouseHistory (id_position, TypeOp, wCount, DateOp, id_contacts, id_user, date_oper,
                                         id_nWarehouse, Comment)
    VALUES (p_id_position, p_TypeOp, p_wCount, v_date, v_contact, p_id_user, getdate(), v_id, 'insert')
    RETURNING id INTO p_Res;
  p_kol := coalesce((SELECT sum(CASE WHEN w.TypeOp = 1 THEN w.wCount ELSE -w.wCount END) FROM nWarehouse w
                    WHERE w.id_position = p_id_position AND coalesce(w.BitDelete, 0) = 0), 0);
END
$$;
