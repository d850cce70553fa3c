SELECT tarvix_drop_routine('SELECT_UNREALTABLE');
-- The fields offered by an advanced report's tables with their show and
-- guide flags; for 0 no rows but the same columns.
CREATE FUNCTION SELECT_UNREALTABLE(p_id_advreport integer)
RETURNS TABLE (id integer, RealTable varchar, TableName varchar, RealField varchar, Field varchar,
               "type" smallint, Guide smallint)
LANGUAGE plpgsql STABLE AS $$
BEGIN
  RETURN QUERY
  SELECT f.id, f.RealTable, f.TableName, f.RealField, f.Field, coalesce(f.Type, 0)::smallint,
         coalesce(f.guide, 0)::smallint
    FROM AdvReportFieldCheck f
   WHERE p_id_advreport > 0 AND f.id_advreport = p_id_advreport
   ORDER BY f.id;
END
$$;
