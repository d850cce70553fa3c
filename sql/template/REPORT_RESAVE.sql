SELECT tarvix_drop_routine('REPORT_RESAVE');
-- Renames a simple report and removes its condition and output rows; the
-- wizard writes the new ones right after, in the same transaction.
CREATE FUNCTION REPORT_RESAVE(p_name varchar, p_id_reportname integer, p_comment varchar)
RETURNS void
LANGUAGE plpgsql AS $$
BEGIN
  UPDATE REPORT_NAME SET name = btrim(coalesce(p_name, '')), comment = btrim(coalesce(p_comment, ''))
   WHERE id_report = p_id_reportname;
  DELETE FROM Report_Blanks WHERE id_reportname = p_id_reportname;
  DELETE FROM Report_Blanks_Tree WHERE id_report = p_id_reportname;
END
$$;
