SELECT tarvix_drop_routine('utlCreateSql');
-- The text of the reminders-list query with the contact columns the company
-- marked for that list (guide fields as their guide texts), each named by its
-- caption, and UserVsValue, the value of p_FieldVsName
-- as users see it. p_type 0: reminders before :@DateTime; 1: from
-- :@DateTime1 up to :@DateTime2. The caller binds the parameters.
CREATE FUNCTION utlCreateSql(p_FieldVsName varchar, p_type smallint) RETURNS TABLE (Res text)
LANGUAGE plpgsql STABLE AS $$
BEGIN
  RETURN QUERY SELECT utlTaskListSql(
    format('FieldMultiValue(%L, %L, Contacts.%I::varchar) AS UserVsValue', 'Contacts', p_FieldVsName,
           lower(trim(p_FieldVsName))), '', p_type);
END
$$;
