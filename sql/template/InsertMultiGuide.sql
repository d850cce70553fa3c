SELECT tarvix_drop_routine('InsertMultiGuide');
-- Adds a live value to a contact field's guide and hands back its id; the
-- guide's caption is taken from the field.
CREATE FUNCTION InsertMultiGuide(p_FieldName varchar, p_Value varchar, p_TypeName varchar, p_id_parent integer,
                                 INOUT p_NumberValue integer DEFAULT NULL)
LANGUAGE plpgsql AS $$
BEGIN
  INSERT INTO MultiGuide (FieldName, Value, TypeName, id_parent, PageSpravName, CheckUniq, FlagDelete)
  VALUES (p_FieldName, p_Value, p_TypeName, coalesce(p_id_parent, 0),
          (SELECT f.Field_Name FROM Field_Name f WHERE lower(trim(f.Field)) = lower(trim(p_FieldName))
            ORDER BY f.id LIMIT 1),
          0, 0)
  RETURNING id INTO p_NumberValue;
END
$$;
