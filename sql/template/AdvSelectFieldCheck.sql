SELECT tarvix_drop_routine('AdvSelectFieldCheck');
-- The shown fields of an advanced report with their column names, in the
-- order they were saved, each with the guide flag of its offered field and
-- its key (table and column run together); for 0 no rows but the same columns.
CREATE FUNCTION AdvSelectFieldCheck(p_id_advreport integer)
RETURNS TABLE (PageName varchar, PageNameRus varchar, FieldName varchar, FieldNameRus varchar,
               AliasName varchar, Guide smallint, PageFieldName varchar)
LANGUAGE plpgsql STABLE AS $$
BEGIN
  RETURN QUERY
  SELECT t.PageName, t.PageNameRus, t.FieldName, t.FieldNameRus, t.AliasName,
         coalesce((SELECT r.guide FROM AdvReportFieldCheck r
                    WHERE r.id_advreport = t.id_advreport AND r.RealTable = t.PageName AND r.RealField = t.FieldName
                    ORDER BY r.id LIMIT 1), 0)::smallint,
         (coalesce(btrim(t.PageName), '') || coalesce(btrim(t.FieldName), ''))::varchar
    FROM AdvTableField t
   WHERE p_id_advreport > 0 AND t.id_advreport = p_id_advreport
   ORDER BY t.id;
END
$$;
