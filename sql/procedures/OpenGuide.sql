SELECT tarvix_drop_routine('OpenGuide');
-- The live values of the guide of a user's card element, numbered from 1;
-- a guide whose values may be used once leaves out the values in use.
CREATE FUNCTION OpenGuide(p_ComponentName varchar, p_Id_User integer)
RETURNS TABLE (id integer, keyGuide integer, FieldName varchar, Value varchar, TypeName varchar,
               id_parent integer, Color varchar)
LANGUAGE plpgsql STABLE AS $$
DECLARE
  v_field varchar;
  v_once integer;
BEGIN
  v_field := CardElementField(p_Id_User, p_ComponentName);
  SELECT coalesce(g.bitCheck, 0) INTO v_once FROM GuideUniq g
   WHERE lower(trim(g.Field)) = lower(v_field) ORDER BY g.id LIMIT 1;
  RETURN QUERY
    SELECT (row_number() OVER (ORDER BY mg.id))::integer, mg.id, mg.FieldName, mg.Value, mg.TypeName,
           mg.id_parent, mg.StrColor
      FROM MultiGuide mg
     WHERE lower(trim(mg.FieldName)) = lower(v_field)
       AND coalesce(mg.FlagDelete, 0) = 0
       AND (coalesce(v_once, 0) <> 1 OR coalesce(mg.CheckUniq, 0) = 0)
     ORDER BY mg.id;
END
$$;
