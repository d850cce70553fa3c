SELECT tarvix_drop_routine('INSERT_STRINGFILTERS');
-- One condition of a filter as the user entered it, and the step's folder
-- row; p_OutPar returns the new condition's id.
CREATE FUNCTION INSERT_STRINGFILTERS(p_id_filtersname integer, p_field_name varchar, p_ifing integer, p_cr varchar,
                                     p_AndField varchar, p_DeltaDay integer, p_id_step integer, p_id_user integer,
                                     p_id_tree integer, p_MGuideName varchar, INOUT p_OutPar integer DEFAULT NULL)
LANGUAGE plpgsql AS $$
BEGIN
  -- The acting user is the connection's CRM user (ActingCrmUser).
  p_id_user := ActingCrmUser(p_id_user);
  INSERT INTO filters (id_filtersname, field_name, ifing, cr, AndField, id_step, id_user, DeltaDay, MGuideName)
    VALUES (p_id_filtersname, p_field_name, p_ifing, p_cr, p_AndField, p_id_step, p_id_user,
            coalesce(p_DeltaDay, 0), p_MGuideName)
    RETURNING id INTO p_OutPar;
  INSERT INTO Filters_Step (id_filtersname, id_tree, id_step) VALUES (p_id_filtersname, p_id_tree, p_id_step);
END
$$;
