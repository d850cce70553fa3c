SELECT tarvix_drop_routine('OpenPageGuide');
-- The live values of the guide of a user's card element, numbered from 1,
-- whether or not they are in use.
CREATE FUNCTION OpenPageGuide(p_ComponentName varchar, p_Id_User integer)
RETURNS TABLE (id integer, keyGuide integer, FieldName varchar, Value varchar, TypeName varchar, id_parent integer)
LANGUAGE plpgsql STABLE AS $$
BEGIN
  RETURN QUERY
    SELECT (row_number() OVER (ORDER BY mg.id))::integer, mg.id, mg.FieldName, mg.Value, mg.TypeName, mg.id_parent
      FROM MultiGuide mg
     WHERE lower(trim(mg.FieldName)) = lower((SELECT trim(cd.Field) FROM contacts_design cd
                                               WHERE cd.id_user = p_Id_User
                                                 AND lower(trim(cd.Component) || coalesce(cd.NumberName::text, ''))
                                                     = lower(trim(p_ComponentName))
                                               ORDER BY cd.id LIMIT 1))
       AND coalesce(mg.FlagDelete, 0) = 0
     ORDER BY mg.id;
END
$$;
