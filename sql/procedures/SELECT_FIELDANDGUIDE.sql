SELECT tarvix_drop_routine('SELECT_FIELDANDGUIDE');
-- The fields a user may see with their type names: the Contacts columns with
-- the column's type code, then the guide fields not listed yet (999). An int
-- column reads 127 "Целое число", every guide field 999 "Справочник".
CREATE FUNCTION SELECT_FIELDANDGUIDE(p_id_user integer)
RETURNS TABLE ("key" integer, id integer, Field varchar, Field_name varchar, Guide integer, xtype integer,
               nametype varchar)
LANGUAGE plpgsql STABLE AS $$
BEGIN
  RETURN QUERY
  WITH allowed AS (SELECT f.* FROM Field_Name f WHERE f.id IN (SELECT a.id FROM AllowedFieldIds(p_id_user) a)),
  cols AS (
    SELECT f.id, f.Field, f.Field_Name, coalesce(f.Guide, 0)::integer AS guide, t.xtype
      FROM allowed f JOIN ContactColumnXType() t ON t.Field = lower(btrim(f.Field))
    UNION ALL
    SELECT f.id, f.Field, f.Field_Name, 1, 999
      FROM allowed f
     WHERE coalesce(f.Guide, 0) = 1
       AND NOT EXISTS (SELECT 1 FROM ContactColumnXType() t WHERE t.Field = lower(btrim(f.Field)))),
  named AS (
    SELECT c.id, c.Field, c.Field_Name, c.guide,
           CASE WHEN c.guide = 1 THEN 999 WHEN c.xtype = 56 THEN 127 ELSE c.xtype END AS xtype,
           (CASE WHEN c.guide = 1 THEN 'Справочник' WHEN c.xtype = 56 THEN 'Целое число'
                 WHEN c.xtype = 62 THEN 'Дробное число' WHEN c.xtype = 167 THEN 'Строка'
                 WHEN c.xtype = 61 THEN 'Дата' WHEN c.xtype = 34 THEN 'Изображение' END)::varchar AS nametype
      FROM cols c)
  SELECT (row_number() OVER (ORDER BY n.Field_Name, n.guide, n.id) - 1)::integer, n.id, n.Field, n.Field_Name,
         n.guide, n.xtype, n.nametype
    FROM named n
   ORDER BY n.Field_Name, n.guide, n.id;
END
$$;
