SELECT tarvix_drop_routine('AdvReportRealDelete');
-- Deletes the design of an advanced report; its AdvReport row stays.
CREATE FUNCTION AdvReportRealDelete(p_id_AdvReport integer) RETURNS void
LANGUAGE plpgsql AS $$
BEGIN
  DELETE FROM AdvTableField WHERE id_advreport = p_id_AdvReport;
  DELETE FROM AdvReportFieldCheck WHERE id_advreport = p_id_AdvReport;
  DELETE FROM AdvReportTable WHERE id_advreport = p_id_AdvReport;
  DELETE FROM AdvTable1 WHERE id_advreport = p_id_AdvReport;
  DELETE FROM AdvTable2 WHERE id_advreport = p_id_AdvReport;
  DELETE FROM AdvTable3 WHERE id_advreport = p_id_AdvReport;
  DELETE FROM AdvTable4 WHERE id_advreport = p_id_AdvReport;
  DELETE FROM AdvParSql WHERE id_advreport = p_id_AdvReport;
END
$$;
