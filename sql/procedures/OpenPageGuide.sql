SELECT tarvix_drop_routine('OpenPageGuide');
-- The live values of the guide of a user's card element, numbered from 1,
-- whether or not they are in use.
CREATE FUNCTION OpenPageGuide(p_ComponentName varchar, p_Id_User integer)
RETURNS TABLE (id integer, keyGuide integer, FieldName varchar, Value varchar, TypeName varchar, id_parent integer)
LANGUAGE plpgsql STABLE AS $$
BEGIN
  RETURN QUERY SELECT * FROM MultiGuideLive(false, CardElementField(p_Id_User, p_ComponentName));
END
$$;
