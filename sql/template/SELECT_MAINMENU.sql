SELECT tarvix_drop_routine('SELECT_MAINMENU');
-- The main-menu items the user may see: those for which one of the user's
-- roles has a menu right.
CREATE FUNCTION SELECT_MAINMENU(p_id_user integer)
RETURNS TABLE (EngName varchar, RusName varchar)
LANGUAGE plpgsql STABLE AS $$
BEGIN
  RETURN QUERY
    SELECT m.EngName, m.RusName
      FROM tMenu m
     WHERE EXISTS (SELECT 1 FROM tMenuRole mr JOIN tUserRole ur ON ur.id_role = mr.id_role
                    WHERE mr.id_menu = m.id AND ur.id_user = p_id_user)
     ORDER BY m.id;
END
$$;
