SELECT tarvix_drop_routine('OpenGuideEasy');
-- The live values of the list of that caption, numbered from 1.
CREATE FUNCTION OpenGuideEasy(p_ComponentName varchar, p_Id_User integer)
RETURNS TABLE (id integer, keyGuide integer, FieldName varchar, Value varchar, TypeName varchar, id_parent integer)
LANGUAGE plpgsql STABLE AS $$
BEGIN
  RETURN QUERY SELECT * FROM MultiGuideLive(true, p_ComponentName);
END
$$;
