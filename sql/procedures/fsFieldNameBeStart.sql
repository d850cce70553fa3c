SELECT tarvix_drop_routine('fsFieldNameBeStart');
-- Start-up facts of the card panel: the "Дополнительно" right (only while the
-- module is switched on) and the user's title field with its caption.
CREATE FUNCTION fsFieldNameBeStart(p_id_user integer)
RETURNS TABLE (AdditionalMenu integer, field_name_eng varchar, Field_Name varchar)
LANGUAGE plpgsql STABLE AS $$
DECLARE
  adv integer;
  menu integer;
  fld varchar;
BEGIN
  SELECT coalesce(s.CheckedAdv, 0) INTO adv FROM SCH s ORDER BY s.id LIMIT 1;
  IF coalesce(adv, 0) = 0 THEN
    menu := 0;
  ELSE
    SELECT coalesce(max(coalesce(p.AdditionalMenu, 0)), 0)::integer INTO menu FROM tRoleTablePanel p
     WHERE p.id_role IN (SELECT ur.id_role FROM tUserRole ur WHERE ur.id_user = p_id_user);
  END IF;
  SELECT a.field_name_eng INTO fld FROM Field_AppearName a
   WHERE a.id_user = p_id_user AND a.field_name_eng IS NOT NULL LIMIT 1;
  fld := coalesce(fld, 'id_contacts');
  RETURN QUERY
    SELECT menu, fld, (SELECT f.field_name FROM Field_Name f
                        WHERE lower(rtrim(f.field)) = lower(rtrim(fld)) ORDER BY f.id LIMIT 1);
END
$$;
