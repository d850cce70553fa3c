SELECT tarvix_drop_routine('SP_TopPanel');
-- Stores whether the user's first field value heads the card's history
-- (USER_CONSTANTS.TopPanel) and returns the value stored.
CREATE FUNCTION SP_TopPanel(p_id_user integer, p_TopPanel smallint, INOUT p_Top smallint DEFAULT NULL)
LANGUAGE plpgsql AS $$
BEGIN
  UPDATE USER_CONSTANTS SET TopPanel = p_TopPanel WHERE id_user = p_id_user;
  IF NOT FOUND THEN
    INSERT INTO USER_CONSTANTS (id_user, TopPanel) VALUES (p_id_user, p_TopPanel);
  END IF;
  SELECT max(TopPanel) INTO p_Top FROM USER_CONSTANTS WHERE id_user = p_id_user;
END
$$;
