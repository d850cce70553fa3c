SELECT tarvix_drop_routine('WarehouseReserveSave');
-- Writes one reserve entry of the reserve editor: a new one (p_id null; its
-- id is returned) or the given one (its operation stays). A reservation
-- never exceeds what is on hand: an entry that would make the position's
-- reserve (WarehouseReserve) grow beyond its balance (WarehouseBalance) is
-- refused with SQLSTATE TXC03, naming the position, and nothing is written; a change that lowers
-- the reserve always passes. Writers of one position's reserve queue behind
-- each other (a lock on the position until the end of the transaction, the
-- totals read after it), so two users reserving the last unit at once get it
-- once. The entry's user is the connection's CRM user (ActingCrmUser).
CREATE FUNCTION WarehouseReserveSave(p_id bigint, p_id_warehouse integer, p_comment varchar, p_id_contacts integer,
                                     p_DateRecord timestamp, p_Oper integer, p_amount integer, p_id_user integer)
RETURNS bigint
LANGUAGE plpgsql AS $$
DECLARE
  v_position integer := p_id_warehouse;
  v_oper integer := p_Oper;
  v_old numeric := 0;
  v_new numeric;
  v_reserved numeric;
  v_on_hand numeric;
  v_id bigint := p_id;
BEGIN
  IF p_id IS NOT NULL THEN
    SELECT r.id_warehouse, r.Oper,
           CASE WHEN coalesce(r.FlagDelete, 0) = 1 THEN 0
                WHEN coalesce(r.Oper, 0) = 1 THEN -coalesce(r.amount, 0) ELSE coalesce(r.amount, 0) END
      INTO v_position, v_oper, v_old
      FROM nWarehouseReserve r WHERE r.id = p_id;
    IF NOT FOUND THEN
      RAISE EXCEPTION USING ERRCODE = 'TXC01',
        MESSAGE = 'Запись резерва удалена другим пользователем. Изменения не внесены.';
    END IF;
  END IF;
  v_new := CASE WHEN coalesce(v_oper, 0) = 1 THEN -coalesce(p_amount, 0) ELSE coalesce(p_amount, 0) END;
  IF v_new > v_old THEN
    PERFORM pg_advisory_xact_lock(hashtext('tarvix.stock'), coalesce(v_position, 0));
    SELECT coalesce(sum(r.Reserve), 0) INTO v_reserved FROM WarehouseReserve() r WHERE r.id_position = v_position;
    SELECT coalesce(sum(b.KOL), 0) INTO v_on_hand FROM WarehouseBalance() b WHERE b.id_position = v_position;
    IF v_reserved - v_old + v_new > v_on_hand THEN
      RAISE EXCEPTION USING ERRCODE = 'TXC03',
        MESSAGE = format('Резерв позиции «%s» не может превышать остаток на складе: в наличии %s, уже зарезервировано %s. '
                         'Изменения не внесены.',
                         coalesce((SELECT g.NamePos::text FROM nGuide g WHERE g.id = v_position), '№ ' || v_position),
                         trim_scale(v_on_hand), trim_scale(v_reserved));
    END IF;
  END IF;
  IF p_id IS NULL THEN
    INSERT INTO nWarehouseReserve (id_warehouse, comment, id_contacts, DateRecord, id_user, FlagDelete, Oper, amount)
    VALUES (p_id_warehouse, p_comment, p_id_contacts, p_DateRecord, ActingCrmUser(p_id_user), 0, p_Oper, p_amount)
    RETURNING id INTO v_id;
  ELSE
    UPDATE nWarehouseReserve SET comment = p_comment, id_contacts = p_id_contacts, amount = p_amount,
           DateRecord = p_DateRecord, id_user = ActingCrmUser(p_id_user)
     WHERE id = p_id;
  END IF;
  RETURN v_id;
END
$$;
