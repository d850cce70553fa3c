SELECT tarvix_drop_routine('FILTERS_DELETE');
-- Deletes a filter: its name row, conditions and step folders, and what its
-- last run left (candidates and result).
CREATE FUNCTION FILTERS_DELETE(p_id_filters bigint) RETURNS void
LANGUAGE plpgsql AS $$
BEGIN
  PERFORM FILTERS_DELETE_WITHOUT_NAME(p_id_filters::integer);
  DELETE FROM filters_contacts WHERE id_filters = p_id_filters;
  DELETE FROM FILTERS_RESULT WHERE id_filters = p_id_filters;
  DELETE FROM FILTERS_NAME WHERE id_filtersname = p_id_filters;
END
$$;
