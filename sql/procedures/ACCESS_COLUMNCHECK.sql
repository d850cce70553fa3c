SELECT tarvix_drop_routine('ACCESS_COLUMNCHECK');
-- One tick of the field rights: p_TYPE 0 takes the role's right to the field
-- away; p_TYPE 1 grants it with the three flags, or sets the flags of the
-- right the role has. Two ticks at once leave one row.
CREATE FUNCTION ACCESS_COLUMNCHECK(p_id_role integer, p_id_column integer, p_TYPE integer, p_OnlyRead integer,
    p_ControlExit integer, p_StopExit integer)
RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  -- Rights change only at an administrator's hand.
  PERFORM RequireCrmAdministrator();
  PERFORM pg_advisory_xact_lock(7720, hashtext('tColumnRole'));
  IF coalesce(p_TYPE, 0) = 0 THEN
    DELETE FROM tColumnRole WHERE id_role = p_id_role AND id_column = p_id_column;
    RETURN;
  END IF;
  UPDATE tColumnRole SET OnlyRead = p_OnlyRead, ControlExit = p_ControlExit, StopExit = p_StopExit
   WHERE id_role = p_id_role AND id_column = p_id_column;
  IF NOT FOUND THEN
    INSERT INTO tColumnRole (id_role, id_column, OnlyRead, ControlExit, StopExit)
    VALUES (p_id_role, p_id_column, p_OnlyRead, p_ControlExit, p_StopExit);
  END IF;
END
$$;
