SELECT tarvix_drop_routine('INSERT_FILTERS_X');
-- One saved filter whose contacts receive a mailing.
CREATE FUNCTION INSERT_FILTERS_X(p_id_sheduler integer, p_id_filtersname integer) RETURNS void
LANGUAGE sql AS $$
  INSERT INTO SHEDULER_FILRERS (id_sheduler, id_filtersname) VALUES (p_id_sheduler, p_id_filtersname)
$$;
