SELECT tarvix_drop_routine('SELECT_REPORT');
-- The simple reports a user may run: every live report (no role limits the
-- simple reports), by name.
CREATE FUNCTION SELECT_REPORT(p_id_user integer)
RETURNS TABLE (id_report integer, name varchar, comment text)
LANGUAGE plpgsql STABLE AS $$
BEGIN
  RETURN QUERY
    SELECT r.id_report, r.name, r.comment FROM REPORT_NAME r
     WHERE coalesce(r.flagdelete, 0) = 0
     ORDER BY lower(r.name), r.id_report;
END
$$;
