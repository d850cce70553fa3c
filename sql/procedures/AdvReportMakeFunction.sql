SELECT tarvix_drop_routine('AdvReportMakeFunction');
-- Makes the function of a free-SQL advanced report anew (AdvReportCompile)
-- for a user with the report-editing rights. It is made with the owner's
-- rights, so that it belongs to the owner of the database's objects and any
-- such user may save the report again; it runs read only, as the user role,
-- whoever runs the report. A statement that does not parse fails here and
-- leaves the old function.
CREATE FUNCTION AdvReportMakeFunction(p_id_advreport integer) RETURNS varchar
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  PERFORM RequireCrmRight('menu:96', 'menu:97');
  RETURN AdvReportCompile(p_id_advreport);
END
$$;
