SELECT tarvix_drop_routine('spPageFieldAutoSelect');
-- The live number columns (int, float) of a page without a guide, with their
-- auto-calculation flag.
CREATE FUNCTION spPageFieldAutoSelect(p_PageName varchar)
RETURNS TABLE (id integer, FieldRus varchar, AutoCalculateField smallint, TypeBit integer)
LANGUAGE plpgsql STABLE AS $$
BEGIN
  RETURN QUERY
  SELECT pf.id, pf.FieldRus, pf.AutoCalculateField, coalesce(pf.AutoCalculateField, 0)::integer
    FROM PageField pf
   WHERE lower(btrim(pf.PageName)) = lower(btrim(p_PageName)) AND coalesce(pf.DeletePages, 0) = 0
     AND lower(btrim(pf.StringType)) IN ('int', 'float') AND coalesce(btrim(pf.GuideName), '') = ''
   ORDER BY pf.id;
END
$$;
