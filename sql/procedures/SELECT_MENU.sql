SELECT tarvix_drop_routine('SELECT_MENU');
-- The menu rights of a role: every visible menu item once, TYPE 1 when the
-- role may use it (every item for the administrators' role 1), in the menu's
-- display order (items without one last).
CREATE FUNCTION SELECT_MENU(p_id_role integer)
RETURNS TABLE (id integer, id_parent integer, RusName varchar, "TYPE" smallint)
LANGUAGE plpgsql STABLE AS $$
BEGIN
  RETURN QUERY
    SELECT m.id, m.id_parent, m.RusName::varchar,
           (CASE WHEN p_id_role = 1 OR EXISTS (SELECT 1 FROM tMenuRole mr
                                                WHERE mr.id_role = p_id_role AND mr.id_menu = m.id)
                 THEN 1 ELSE 0 END)::smallint
      FROM tMenu m
     WHERE m.visible = 1
     ORDER BY m.intOrder NULLS LAST, m.id;
END
$$;
