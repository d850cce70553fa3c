SELECT tarvix_drop_routine('PositionComponentY');
-- Top edge of a card element for a user: the stored place, else the point at
-- which the element was created.
CREATE FUNCTION PositionComponentY(p_id_component integer, p_id_user integer) RETURNS integer
LANGUAGE sql STABLE AS $$
  SELECT p.Y FROM PositionComponent(p_id_component, p_id_user) p
$$;
