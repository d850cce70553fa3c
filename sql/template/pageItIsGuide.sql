SELECT tarvix_drop_routine('pageItIsGuide');
-- 1 when the page column takes its values from a guide (it names a guide
-- caption), else 0.
CREATE FUNCTION pageItIsGuide(p_PageName varchar, p_Field varchar)
RETURNS integer
LANGUAGE plpgsql STABLE AS $$
BEGIN
  RETURN CASE WHEN EXISTS (SELECT 1 FROM PageField pf
                            WHERE lower(trim(pf.PageName)) = lower(trim(p_PageName))
                              AND lower(trim(pf.Field)) = lower(trim(p_Field))
                              AND trim(coalesce(pf.GuideName, '')) <> '') THEN 1 ELSE 0 END;
END
$$;
