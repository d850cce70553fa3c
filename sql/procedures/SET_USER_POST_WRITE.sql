SELECT tarvix_drop_routine('SET_USER_POST_WRITE');
-- The mail switch of the user this connection logged in as: 1 uses mail, 0 not.
CREATE FUNCTION SET_USER_POST_WRITE(p_value integer) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  PERFORM RequireCrmRight('signed');
  UPDATE tUser SET postWrite = CASE WHEN p_value = 1 THEN 1 ELSE 0 END WHERE id_user = CurrentCrmUser();
END
$$;
