SELECT tarvix_drop_routine('SELECT_FIELDS_FORREPORT');
-- The output fields of a simple report in the order written, with the name
-- of the result column that report_wizard gives each (ColumnName).
CREATE FUNCTION SELECT_FIELDS_FORREPORT(p_id_reportname bigint)
RETURNS TABLE (FieldRus varchar, FieldNameEngFull varchar, oper_eng varchar, ColumnName varchar)
LANGUAGE plpgsql STABLE AS $$
BEGIN
  RETURN QUERY
    SELECT o.FieldRus, o.FieldNameEngFull, o.Oper_Eng, o.ColumnName
      FROM ReportOutputColumns(p_id_reportname::integer) o ORDER BY o.ord;
END
$$;
