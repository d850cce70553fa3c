SELECT tarvix_drop_routine('PositionComponent');
-- Place of a card element for a user, each edge on its own: the stored place,
-- else the point at which the element was created.
CREATE FUNCTION PositionComponent(p_id_component integer, p_id_user integer)
RETURNS TABLE (X integer, Y integer)
LANGUAGE sql STABLE AS $$
  SELECT coalesce(cp.X, (SELECT cd.X FROM contacts_design cd WHERE cd.id = p_id_component)),
         coalesce(cp.Y, (SELECT cd.Y FROM contacts_design cd WHERE cd.id = p_id_component))
    FROM (SELECT 1) one
    LEFT JOIN LATERAL (SELECT c.X, c.Y FROM component_position c
                        WHERE c.id_component = p_id_component AND c.id_user = p_id_user
                        ORDER BY c.id LIMIT 1) cp ON true
$$;
