SELECT tarvix_drop_routine('ACCESS_REPORTCHECK');
-- Afterwards the role may run the simple report exactly when p_TYPE is 1
-- (one tReportRole row). Only a CRM administrator changes report rights.
CREATE FUNCTION ACCESS_REPORTCHECK(p_id_role integer, p_id_report integer, p_TYPE smallint) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  PERFORM RequireCrmAdministrator();
  DELETE FROM tReportRole WHERE id_role = p_id_role AND id_report = p_id_report;
  IF coalesce(p_TYPE, 0) = 1 THEN
    INSERT INTO tReportRole (id_report, id_role) VALUES (p_id_report, p_id_role);
  END IF;
END
$$;
