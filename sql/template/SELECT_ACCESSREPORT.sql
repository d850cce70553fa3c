SELECT tarvix_drop_routine('SELECT_ACCESSREPORT');
-- Every simple report that is not deleted, with Type 1 where the role may run it.
CREATE FUNCTION SELECT_ACCESSREPORT(p_id_role integer)
RETURNS TABLE (id_report integer, Name varchar, "Type" smallint)
LANGUAGE plpgsql STABLE AS $$
BEGIN
  RETURN QUERY
  SELECT r.id_report, r.name::varchar,
         (EXISTS (SELECT 1 FROM tReportRole t WHERE t.id_report = r.id_report AND t.id_role = p_id_role))::int::smallint
    FROM REPORT_NAME r WHERE coalesce(r.flagdelete, 0) = 0 ORDER BY r.name, r.id_report;
END
$$;
