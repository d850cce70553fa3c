SELECT tarvix_drop_routine('utlCreateSql2');
-- The text of the reminders-list query with the contact columns the company
-- marked for that list (guide fields as their guide texts), each named by its
-- caption, and UserVsValue, the contact named as everywhere else
-- (ContactTitleSql; p_FieldVsName is kept for its callers). p_type 0:
-- reminders before :@DateTime; 1: from :@DateTime1 up to :@DateTime2. The
-- caller binds the parameters.
CREATE FUNCTION utlCreateSql2(p_FieldVsName varchar, p_type smallint) RETURNS TABLE (Res text)
LANGUAGE plpgsql STABLE AS $$
BEGIN
  RETURN QUERY SELECT utlTaskListSql(ContactTitleSql('contacts') || ' AS UserVsValue', '', p_type);
END
$$;
