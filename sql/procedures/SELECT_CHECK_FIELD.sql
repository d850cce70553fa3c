SELECT tarvix_drop_routine('SELECT_CHECK_FIELD');
-- Every contact field that is a column of Contacts, with its input checks
-- (0 when it has none) and the column's type code.
CREATE FUNCTION SELECT_CHECK_FIELD()
RETURNS TABLE (id integer, Field_Name varchar, "check" integer, CheckAsVisible integer, Guide integer,
               xusertype integer)
LANGUAGE plpgsql STABLE AS $$
BEGIN
  RETURN QUERY
  SELECT f.id, f.Field_Name, coalesce(fc."check", 0)::integer, coalesce(fc.CheckAsVisible, 0)::integer,
         coalesce(f.Guide, 0)::integer, t.xtype
    FROM Field_Name f
    JOIN ContactColumnXType() t ON t.Field = lower(btrim(f.Field))
    LEFT JOIN FIELDS_CHECK fc ON fc.id_field = f.id
   ORDER BY f.id;
END
$$;
