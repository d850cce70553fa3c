SELECT tarvix_drop_routine('REPORT_TREE');
-- The field tree of the simple report wizard: a row per table the user may
-- report on (ParentId 0) and under it a row per field, the output fields of
-- p_id_report marked (VisibleInReport true, with their stored totals).
CREATE FUNCTION REPORT_TREE(p_Id_user integer, p_id_report integer DEFAULT -1)
RETURNS TABLE (id integer, ParentId integer, FieldRus varchar, FieldEng varchar, PageNameEng varchar,
               VisibleInReport boolean, HandleGuide boolean, Oper_Rus varchar, Oper_eng varchar)
LANGUAGE plpgsql STABLE AS $$
BEGIN
  RETURN QUERY
  WITH cat AS (
    SELECT c.*, dense_rank() OVER (ORDER BY c.TableOrd)::integer AS tno,
           row_number() OVER (ORDER BY c.TableOrd, c.FieldOrd)::integer AS fno
      FROM ReportFieldCatalog(coalesce(p_Id_user, 0)) c),
  ntab AS (SELECT count(DISTINCT cat.tno)::integer AS n FROM cat),
  marks AS (
    SELECT DISTINCT ON (lower(btrim(t.FieldnameEngFull))) lower(btrim(t.FieldnameEngFull)) AS k, t.Oper_Rus, t.Oper_Eng
      FROM Report_Blanks_Tree t WHERE t.id_report = p_id_report
     ORDER BY lower(btrim(t.FieldnameEngFull)), t.id)
  SELECT x.id, x.ParentId, x.FieldRus, x.FieldEng, x.PageNameEng, x.VisibleInReport, x.HandleGuide, x.Oper_Rus, x.Oper_eng
    FROM (
      (SELECT DISTINCT ON (cat.tno) cat.tno AS id, 0 AS ParentId, cat.TableRus AS FieldRus, cat.TableName AS FieldEng,
             cat.TableName AS PageNameEng, NULL::boolean AS VisibleInReport, false AS HandleGuide,
             ''::varchar AS Oper_Rus, ''::varchar AS Oper_eng, cat.tno AS o1, 0 AS o2
        FROM cat ORDER BY cat.tno)
      UNION ALL
      SELECT (SELECT ntab.n FROM ntab) + cat.fno, cat.tno, cat.FieldRus, cat.Field, cat.TableName,
             CASE WHEN m.k IS NOT NULL THEN true END, cat.Guide,
             coalesce(m.Oper_Rus, '')::varchar, coalesce(m.Oper_Eng, '')::varchar, cat.tno, cat.fno
        FROM cat
        LEFT JOIN marks m ON m.k = lower(btrim(cat.TableName) || '.[' || cat.Field || ']')) x
   ORDER BY x.o1, x.o2;
END
$$;
