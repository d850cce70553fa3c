SELECT tarvix_drop_routine('SELECT_REPORT_CHECK');
-- Every simple report ever made, deleted ones included, by name.
CREATE FUNCTION SELECT_REPORT_CHECK(p_id_user integer)
RETURNS TABLE (id_report integer, name varchar, comment text, flagdelete smallint)
LANGUAGE plpgsql STABLE AS $$
BEGIN
  RETURN QUERY
    SELECT r.id_report, r.name, r.comment, coalesce(r.flagdelete, 0)::smallint FROM REPORT_NAME r
     ORDER BY lower(r.name), r.id_report;
END
$$;
