SELECT tarvix_drop_routine('MultiGuideLive');
-- The live values of one guide, numbered from 1: with p_by_page the list of
-- that caption (PageSpravName), else the guide of that field (FieldName).
CREATE FUNCTION MultiGuideLive(p_by_page boolean, p_name varchar)
RETURNS TABLE (id integer, keyGuide integer, FieldName varchar, Value varchar, TypeName varchar, id_parent integer)
LANGUAGE plpgsql STABLE AS $$
BEGIN
  RETURN QUERY
    SELECT (row_number() OVER (ORDER BY mg.id))::integer, mg.id, mg.FieldName, mg.Value, mg.TypeName, mg.id_parent
      FROM MultiGuide mg
     WHERE (CASE WHEN p_by_page THEN lower(rtrim(mg.PageSpravName)) = lower(rtrim(p_name))
                 ELSE lower(trim(mg.FieldName)) = lower(p_name) END)
       AND coalesce(mg.FlagDelete, 0) = 0
     ORDER BY mg.id;
END
$$;
