SELECT tarvix_drop_routine('pageFieldType');
-- The type of a guide's values ("varchar", "int", "float", "datetime") by
-- its key (MultiGuide.FieldName): that of its live values, else that of the
-- page column the key names ("<page table>_<column>"), else that of the
-- contact field; "-1" when nothing tells it.
CREATE FUNCTION pageFieldType(p_Field varchar)
RETURNS varchar
LANGUAGE plpgsql STABLE AS $$
DECLARE
  v_type varchar;
BEGIN
  SELECT trim(mg.TypeName) INTO v_type FROM MultiGuide mg
   WHERE lower(trim(mg.FieldName)) = lower(trim(p_Field)) AND coalesce(mg.FlagDelete, 0) = 0
     AND trim(coalesce(mg.TypeName, '')) <> ''
   ORDER BY mg.id LIMIT 1;
  IF v_type IS NULL THEN
    SELECT CASE WHEN lower(trim(pf.StringType)) IN ('int', 'float', 'datetime') THEN lower(trim(pf.StringType))
                ELSE 'varchar' END INTO v_type
      FROM PageField pf
     WHERE lower(trim(pf.PageName) || '_' || trim(pf.Field)) = lower(trim(p_Field))
       AND coalesce(pf.DeletePages, 0) = 0
     ORDER BY pf.id LIMIT 1;
  END IF;
  RETURN coalesce(v_type, '-1');
END
$$;
