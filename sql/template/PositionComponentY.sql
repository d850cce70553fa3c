SELECT tarvix_drop_routine('PositionComponentY');
-- Top edge of a card element for a user: the stored place, else the point at
-- which the element was created.
CREATE FUNCTION PositionComponentY(p_id_component integer, p_id_user integer) RETURNS integer
LANGUAGE sql STABLE AS $$
  SELECT coalesce((SELECT cp.Y FROM component_position cp
                    WHERE cp.id_component = p_id_component AND cp.id_user = p_id_user
                    ORDER BY cp.id LIMIT 1),
                  (SELECT cd.Y FROM contacts_design cd WHERE cd.id = p_id_component))
$$;
