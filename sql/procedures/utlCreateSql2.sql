SELECT tarvix_drop_routine('utlCreateSql2');
-- The text of the reminders-list query with the contact columns the company
-- marked for that list (guide fields as their guide texts), each named by its
-- caption, and UserVsValue, the value of p_FieldVsName
-- (with p_type 1 as its guide text for a guide field). p_type 0: reminders
-- before :@DateTime; 1: from :@DateTime1 up to :@DateTime2. The caller binds
-- the parameters.
CREATE FUNCTION utlCreateSql2(p_FieldVsName varchar, p_type smallint) RETURNS TABLE (Res text)
LANGUAGE plpgsql STABLE AS $$
BEGIN
  IF p_type = 1 AND coalesce((SELECT max(f.Guide) FROM Field_Name f
                               WHERE lower(trim(f.Field)) = lower(trim(p_FieldVsName))), 0) = 1 THEN
    RETURN QUERY SELECT utlTaskListSql('gvs.Value AS UserVsValue', format(
      'LEFT JOIN MultiGuide gvs ON gvs.id = (CASE WHEN trim(Contacts.%1$I::text) ~ ''^[+-]?[0-9]{1,9}$'' '
      'THEN trim(Contacts.%1$I::text)::integer END)', lower(trim(p_FieldVsName))), p_type);
  ELSE
    RETURN QUERY SELECT utlTaskListSql(format('Contacts.%I AS UserVsValue', lower(trim(p_FieldVsName))), '', p_type);
  END IF;
END
$$;
