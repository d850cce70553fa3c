SELECT tarvix_drop_routine('DELETE_COMPONENT');
-- Removes a card element of a user: the design row whose name (Name
-- followed by NumberName, compared without regard to case and blanks) is
-- the given one, with the user's place and look of it.
CREATE FUNCTION DELETE_COMPONENT(p_NameComponent varchar, p_id_user integer) RETURNS void
LANGUAGE plpgsql AS $$
DECLARE
  v_ids integer[];
BEGIN
  SELECT array_agg(cd.id) INTO v_ids
    FROM contacts_design cd
   WHERE cd.id_user = p_id_user
     AND lower(trim(cd.Name) || trim(coalesce(cd.NumberName::text, ''))) = lower(trim(coalesce(p_NameComponent, '')));
  IF v_ids IS NULL THEN
    RETURN;
  END IF;
  DELETE FROM component_position WHERE id_component = ANY (v_ids) AND id_user = p_id_user;
  DELETE FROM contacts_design WHERE id = ANY (v_ids);
END
$$;
