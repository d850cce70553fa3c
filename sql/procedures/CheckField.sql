SELECT tarvix_drop_routine('CheckField');
-- Whether the captions a user proposes for the contact fields (the user's
-- CheckPromFields rows) name two fields alike: 1 when two of them are the
-- same, or one is the caption of a field the user cannot see (that field
-- keeps it); 0 otherwise. Captions compare without letter case and trailing
-- blanks.
CREATE FUNCTION CheckField(p_id_user integer) RETURNS TABLE (Res integer)
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  PERFORM RequireCrmRight('menu:73');
  RETURN QUERY SELECT CASE WHEN EXISTS (
      SELECT 1 FROM CheckPromFields c WHERE c.id_user = p_id_user
       GROUP BY lower(rtrim(coalesce(c.Field_name, ''))) HAVING count(*) > 1)
    OR EXISTS (
      SELECT 1 FROM CheckPromFields c JOIN Field_Name f
          ON lower(rtrim(f.Field_Name)) = lower(rtrim(coalesce(c.Field_name, '')))
       WHERE c.id_user = p_id_user AND f.id NOT IN (SELECT a.id FROM AllowedFieldIds(p_id_user) a))
    THEN 1 ELSE 0 END;
END
$$;
