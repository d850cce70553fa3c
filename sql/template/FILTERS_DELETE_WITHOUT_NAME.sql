SELECT tarvix_drop_routine('FILTERS_DELETE_WITHOUT_NAME');
-- Removes the conditions and step folders of a filter before they are
-- written again; the filter itself (its name row) stays.
CREATE FUNCTION FILTERS_DELETE_WITHOUT_NAME(p_id_filtersname integer) RETURNS void
LANGUAGE plpgsql AS $$
BEGIN
  DELETE FROM filters WHERE id_filtersname = p_id_filtersname;
  DELETE FROM Filters_Step WHERE id_filtersname = p_id_filtersname;
END
$$;
