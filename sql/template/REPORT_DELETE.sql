SELECT tarvix_drop_routine('REPORT_DELETE');
-- Marks a simple report deleted; its rows stay for the list of past reports.
CREATE FUNCTION REPORT_DELETE(p_id_reportname integer)
RETURNS void
LANGUAGE plpgsql AS $$
BEGIN
  UPDATE REPORT_NAME SET flagdelete = 1 WHERE id_report = p_id_reportname;
END
$$;
