SELECT tarvix_drop_routine('PositionComponentX');
-- Left edge of a card element for a user: the stored place, else the point at
-- which the element was created.
CREATE FUNCTION PositionComponentX(p_id_component integer, p_id_user integer) RETURNS integer
LANGUAGE sql STABLE AS $$
  SELECT p.X FROM PositionComponent(p_id_component, p_id_user) p
$$;
