SELECT tarvix_drop_routine('CheckFieldName');
-- A contact field with that display name exists: names are compared without
-- regard to letter case and trailing blanks, and a name still in the square
-- brackets of a field being created counts as that name.
CREATE FUNCTION CheckFieldName(p_FieldName varchar) RETURNS boolean
LANGUAGE sql STABLE AS $$
  SELECT EXISTS (SELECT 1 FROM Field_Name f
                  WHERE lower(rtrim(f.Field_Name)) IN (lower(rtrim(p_FieldName)), '[' || lower(rtrim(p_FieldName)) || ']'))
$$;
