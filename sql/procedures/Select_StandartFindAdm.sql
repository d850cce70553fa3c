SELECT tarvix_drop_routine('Select_StandartFindAdm');
-- The fields an administrator may offer for searching: every column of the
-- linked tables (Type 1, with its level) and every contact field (Type 0),
-- numbered from 1 in caption order; Visible where StandartFind has a visible
-- row for the field (same level for the linked tables), every field when
-- StandartFind is empty; F = Type and level as text ("00", "10", "11").
CREATE FUNCTION Select_StandartFindAdm()
RETURNS TABLE (id integer, CurName varchar, Field varchar, GuideName varchar, Type integer, intLevel integer,
               Visible smallint, F varchar)
LANGUAGE plpgsql STABLE AS $$
DECLARE
  v_default smallint := CASE WHEN EXISTS (SELECT 1 FROM StandartFind) THEN 0 ELSE 1 END;
BEGIN
  RETURN QUERY
    WITH src_rows AS (
      SELECT d.CurName::varchar AS cn, d.Field::varchar AS fl, coalesce(d.GuideName, '')::varchar AS gn,
             1 AS tp, coalesce(d.intLevel, 0) AS lv, 0 AS src, d.id AS sid
        FROM Contacts_AdditionalInfoDesign d
      UNION ALL
      SELECT fn.Field_Name::varchar, fn.Field::varchar,
             (CASE WHEN fn.Guide = 1 THEN fn.Field ELSE '' END)::varchar, 0, 0, 1, fn.id
        FROM Field_Name fn)
    SELECT (row_number() OVER (ORDER BY r.cn, r.src, r.sid))::integer, r.cn, r.fl, r.gn, r.tp, r.lv,
           (CASE WHEN EXISTS (SELECT 1 FROM StandartFind sf
                               WHERE sf.Visible = 1 AND lower(trim(sf.FieldName)) = lower(trim(r.fl))
                                 AND coalesce(sf.Type, 0) = r.tp
                                 AND (r.tp = 0 OR coalesce(sf.intLevel, 0) = r.lv))
                 THEN 1 ELSE v_default END)::smallint,
           (r.tp::text || r.lv::text)::varchar
      FROM src_rows r
     ORDER BY 1;
END
$$;
