SELECT tarvix_drop_routine('POST_CLEAR_USER');
-- Before a full re-harvest of the user's mail: forgets the user's check dates,
-- so that the next check takes letters of every date.
CREATE FUNCTION POST_CLEAR_USER(p_id_user integer) RETURNS void
LANGUAGE sql AS $$
  DELETE FROM POST_CHECK WHERE id_user = p_id_user
$$;
