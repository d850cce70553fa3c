SELECT tarvix_drop_routine('InsertMultiGuidePage');
-- Adds a live value to a page column's guide (caption given) and hands back its id.
CREATE FUNCTION InsertMultiGuidePage(p_FieldName varchar, p_Value varchar, p_TypeName varchar, p_id_parent integer,
                                     p_FieldNameRus varchar, INOUT p_NumberValue integer DEFAULT NULL)
LANGUAGE plpgsql AS $$
BEGIN
  INSERT INTO MultiGuide (FieldName, Value, TypeName, id_parent, PageSpravName, CheckUniq, FlagDelete)
  VALUES (p_FieldName, p_Value, p_TypeName, coalesce(p_id_parent, 0), p_FieldNameRus, 0, 0)
  RETURNING id INTO p_NumberValue;
END
$$;
