SELECT tarvix_drop_routine('POST_NEWCREATEDATE');
-- Records a completed check of the user's mail: afterwards the user's latest
-- POST_CHECK date is the time of this call.
CREATE FUNCTION POST_NEWCREATEDATE(p_id_user integer) RETURNS void
LANGUAGE sql AS $$
  INSERT INTO POST_CHECK (id_user, DateCheck) VALUES (p_id_user, localtimestamp(0))
$$;
