SELECT tarvix_drop_routine('ACCESS_CHECK');
-- A role's right to a main-menu item: afterwards the role has exactly one
-- tMenuRole row for the item when p_TYPE is 1, none when it is 0. Only a CRM
-- administrator changes menu rights.
CREATE FUNCTION ACCESS_CHECK(p_id_role integer, p_id_menu integer, p_TYPE smallint) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  PERFORM RequireCrmAdministrator();
  IF coalesce(p_TYPE, 0) = 1 THEN
    DELETE FROM tMenuRole m WHERE m.id_role = p_id_role AND m.id_menu = p_id_menu
       AND m.id > (SELECT min(k.id) FROM tMenuRole k WHERE k.id_role = p_id_role AND k.id_menu = p_id_menu);
    INSERT INTO tMenuRole (id_role, id_menu) SELECT p_id_role, p_id_menu
     WHERE NOT EXISTS (SELECT 1 FROM tMenuRole k WHERE k.id_role = p_id_role AND k.id_menu = p_id_menu);
  ELSE
    DELETE FROM tMenuRole WHERE id_role = p_id_role AND id_menu = p_id_menu;
  END IF;
END
$$;
