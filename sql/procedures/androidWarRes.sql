SELECT tarvix_drop_routine('androidWarRes');
-- The stock of a position without one of its movements: the room left when
-- that movement is edited.
CREATE FUNCTION androidWarRes(p_id_position integer, p_id integer, INOUT p_kol numeric DEFAULT NULL)
LANGUAGE plpgsql STABLE AS $$
BEGIN
  p_kol := coalesce((SELECT sum(CASE WHEN w.TypeOp = 1 THEN w.wCount ELSE -w.wCount END) FROM nWarehouse w
                    WHERE w.id_position = p_id_position AND coalesce(w.BitDelete, 0) = 0 AND w.id <> p_id), 0);
END
$$;
