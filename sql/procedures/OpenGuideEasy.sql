SELECT tarvix_drop_routine('OpenGuideEasy');
-- The live values of the list of that caption, numbered from 1.
CREATE FUNCTION OpenGuideEasy(p_ComponentName varchar, p_Id_User integer)
RETURNS TABLE (id integer, keyGuide integer, FieldName varchar, Value varchar, TypeName varchar, id_parent integer)
LANGUAGE plpgsql STABLE AS $$
BEGIN
  RETURN QUERY
    SELECT (row_number() OVER (ORDER BY mg.id))::integer, mg.id, mg.FieldName, mg.Value, mg.TypeName, mg.id_parent
      FROM MultiGuide mg
     WHERE lower(rtrim(mg.PageSpravName)) = lower(rtrim(p_ComponentName))
       AND coalesce(mg.FlagDelete, 0) = 0
     ORDER BY mg.id;
END
$$;
