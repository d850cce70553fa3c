SELECT tarvix_drop_routine('SELECT_FIELD_CHECK');
-- The field of a user's card element and whether it is under duplicate control.
CREATE FUNCTION SELECT_FIELD_CHECK(p_ComponentName varchar, p_id_user integer)
RETURNS TABLE (FieldName varchar, FieldCheck smallint)
LANGUAGE plpgsql STABLE AS $$
BEGIN
  RETURN QUERY
    SELECT d.field::varchar,
           (CASE WHEN EXISTS (SELECT 1 FROM FIELDS_CHECK fc JOIN Field_Name f ON f.id = fc.id_field
                               WHERE lower(trim(f.Field)) = lower(trim(d.field)) AND fc."check" = 1)
                 THEN 1 ELSE 0 END)::smallint
      FROM (SELECT CardElementField(p_id_user, p_ComponentName) AS field) d;
END
$$;
