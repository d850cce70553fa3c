SELECT tarvix_drop_routine('NewFilterNumber');
-- The number that names a new filter ("temp" followed by it) until the user
-- names it: one above the highest filter number so far.
CREATE FUNCTION NewFilterNumber(INOUT Res integer DEFAULT NULL)
LANGUAGE sql STABLE AS $$
  SELECT coalesce(max(n.id_filtersname), 0) + 1 FROM FILTERS_NAME n
$$;
