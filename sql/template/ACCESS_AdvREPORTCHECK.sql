SELECT tarvix_drop_routine('ACCESS_AdvREPORTCHECK');
-- Afterwards the role may run the report exactly when p_TYPE is 1 (one
-- tAdvReportRole row). Only a CRM administrator changes report rights.
CREATE FUNCTION ACCESS_AdvREPORTCHECK(p_id_role integer, p_id_advreport integer, p_TYPE smallint) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  PERFORM RequireCrmAdministrator();
  DELETE FROM tAdvReportRole WHERE id_role = p_id_role AND id_advreport = p_id_advreport;
  IF coalesce(p_TYPE, 0) = 1 THEN
    INSERT INTO tAdvReportRole (id_role, id_advreport) VALUES (p_id_role, p_id_advreport);
  END IF;
END
$$;
