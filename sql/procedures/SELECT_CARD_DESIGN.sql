SELECT tarvix_drop_routine('SELECT_CARD_DESIGN');
-- The card elements of a user as SELECT_FIELD_COMPONENT2 gives them, for a
-- client that keeps the elements it read: `p_known` is the design stamp they
-- were read under (null when it keeps none). While that is still the
-- database's stamp, the cursor holds one row with the column
-- design_unchanged instead, and the client shows the elements it keeps.
CREATE FUNCTION SELECT_CARD_DESIGN(p_id_user integer, p_known text, p_cursor refcursor DEFAULT NULL)
RETURNS refcursor
LANGUAGE plpgsql AS $$
DECLARE
  c refcursor := p_cursor;   -- a caller reading it in the same round names it
BEGIN
  IF p_known IS NOT NULL AND p_known = (SELECT s.stamp FROM tarvix_design_stamp s LIMIT 1) THEN
    OPEN c FOR SELECT 1 AS design_unchanged;
    RETURN c;
  END IF;
  RETURN SELECT_FIELD_COMPONENT2(p_id_user, p_cursor);
END
$$;
