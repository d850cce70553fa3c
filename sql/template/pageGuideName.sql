SELECT tarvix_drop_routine('pageGuideName');
-- The guide key of a page column's own guide ("<page table>_<column>") when
-- it has live values; NULL otherwise.
CREATE FUNCTION pageGuideName(p_name varchar)
RETURNS varchar
LANGUAGE plpgsql STABLE AS $$
BEGIN
  RETURN (SELECT max(mg.FieldName) FROM MultiGuide mg
           WHERE lower(trim(mg.FieldName)) = lower(trim(p_name)) AND coalesce(mg.FlagDelete, 0) = 0);
END
$$;
