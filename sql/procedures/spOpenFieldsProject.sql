SELECT tarvix_drop_routine('spOpenFieldsProject');
-- The user-defined fields of one project level ("PROJECTS", "Stage" or
-- "Payment"), in id order, with the newest auto-calculation built on each
-- (0 when none).
CREATE FUNCTION spOpenFieldsProject(p_Type varchar)
RETURNS TABLE (id integer, Field varchar, StringType varchar, Type_Field integer, GuideName varchar, Res integer)
-- PL/pgSQL: the tables it reads may come later in the upgrade than the routine.
LANGUAGE plpgsql STABLE AS $$
BEGIN
  RETURN QUERY
  SELECT f.id::integer, f.Field, f.StringType, f.Type_Field, coalesce(f.GuideName, '')::varchar,
         coalesce((SELECT max(a.id) FROM Projects_AutoCalc a WHERE a.id_ParentField = f.id), 0)::integer
    FROM PROJECTS_FIELDS f
   WHERE lower(trim(f.TableName)) = lower(trim(p_Type))
   ORDER BY f.id;
END
$$;
