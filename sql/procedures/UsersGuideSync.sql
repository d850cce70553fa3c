SELECT tarvix_drop_routine('UsersGuideSync');
-- Keeps the users guide (the guide field whose Field_Name.AdvancedNameGuide
-- is 'tUser') in step with the CRM users, as the guide pickers do on their
-- showing: the values of deleted users (with p_drop_unknown, also of names
-- no user has) are marked deleted, and every live user without a live value
-- gets one. Every signed-in user's picker runs it; the values it writes come
-- from tUser alone, so it runs with the owner's rights.
CREATE FUNCTION UsersGuideSync(p_drop_unknown boolean) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  PERFORM RequireCrmRight('signed');
  UPDATE MultiGuide SET FlagDelete = 1
   WHERE FieldName IN (SELECT f.Field FROM Field_Name f WHERE f.AdvancedNameGuide = 'tUser')
     AND coalesce(FlagDelete, 0) <> 1
     AND (Value IN (SELECT u.name FROM tUser u WHERE u."delete" = 1)
          OR (coalesce(p_drop_unknown, false)
              AND Value NOT IN (SELECT u.name FROM tUser u WHERE u.name IS NOT NULL)));
  INSERT INTO MultiGuide (FieldName, Value, TypeName, id_parent, PageSpravName, CheckUniq, FlagDelete)
    SELECT f.Field, u.name, 'varchar', 0, f.FieldRus, 0, 0
      FROM (SELECT max(n.Field) AS Field, max(n.Field_Name) AS FieldRus FROM Field_Name n
             WHERE n.AdvancedNameGuide = 'tUser') f, tUser u
     WHERE coalesce(f.Field, '') <> '' AND coalesce(u."delete", 0) <> 1
       AND u.name NOT IN (SELECT m.Value FROM MultiGuide m
                           WHERE coalesce(m.FlagDelete, 0) <> 1 AND m.Value IS NOT NULL
                             AND m.FieldName IN (SELECT n.Field FROM Field_Name n WHERE n.AdvancedNameGuide = 'tUser'));
END
$$;
