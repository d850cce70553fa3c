SELECT tarvix_drop_routine('SELECT_ACCESSADVREPORT');
-- Every report that is not deleted, with Type 1 where the role may run it.
CREATE FUNCTION SELECT_ACCESSADVREPORT(p_id_role integer)
RETURNS TABLE (id_advreport integer, Name varchar, "Type" smallint)
LANGUAGE plpgsql STABLE AS $$
BEGIN
  RETURN QUERY
  SELECT a.id_advreport, a.name::varchar,
         (EXISTS (SELECT 1 FROM tAdvReportRole t WHERE t.id_advreport = a.id_advreport
                    AND t.id_role = p_id_role))::int::smallint
    FROM AdvReport a WHERE coalesce(a."delete", 0) = 0 ORDER BY a.name, a.id_advreport;
END
$$;
