SELECT tarvix_drop_routine('spSaveReportRights');
-- A role's rights to run simple reports and reports, in one call and one
-- transaction.
CREATE FUNCTION spSaveReportRights(p_id_role integer, p_reports integer[], p_report_types smallint[],
    p_advreports integer[], p_advreport_types smallint[]) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE r record;
BEGIN
  PERFORM RequireCrmAdministrator();
  FOR r IN SELECT v.* FROM unnest(p_reports, p_report_types) AS v(id, t) LOOP
    PERFORM ACCESS_REPORTCHECK(p_id_role, r.id, r.t);
  END LOOP;
  FOR r IN SELECT v.* FROM unnest(p_advreports, p_advreport_types) AS v(id, t) LOOP
    PERFORM ACCESS_AdvREPORTCHECK(p_id_role, r.id, r.t);
  END LOOP;
END
$$;
