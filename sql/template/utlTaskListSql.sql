SELECT tarvix_drop_routine('utlTaskListSql');
-- The text of the reminders-list query: UserTask, p_vs (the UserVsValue
-- column) and the contact columns the company marked for that list (guide
-- fields as their guide texts), each named by its caption; p_vs_join joins
-- what p_vs needs. p_type 0: reminders before :@DateTime; 1: from
-- :@DateTime1 up to :@DateTime2.
CREATE FUNCTION utlTaskListSql(p_vs text, p_vs_join text, p_type smallint) RETURNS text
LANGUAGE plpgsql STABLE AS $$
DECLARE
  cr text := chr(13);
  v_cols text := '';
  v_joins text := '';
  v_n integer := 0;
  r record;
BEGIN
  FOR r IN
    SELECT trim(u.Field) AS field, coalesce(fn.Field_Name, trim(u.Field)) AS caption, coalesce(fn.Guide, 0) AS guide
      FROM UserTaskListField u
      LEFT JOIN LATERAL (SELECT f.Field_Name, f.Guide FROM Field_Name f
                          WHERE lower(trim(f.Field)) = lower(trim(u.Field)) ORDER BY f.id LIMIT 1) fn ON true
     WHERE u.Checked = 1
       AND EXISTS (SELECT 1 FROM pg_attribute a WHERE a.attrelid = 'contacts'::regclass
                      AND a.attname = lower(trim(u.Field)) AND a.attnum > 0 AND NOT a.attisdropped)
     ORDER BY (coalesce(fn.Guide, 0) = 1) DESC, u.id
  LOOP
    IF r.guide = 1 THEN
      v_n := v_n + 1;
      v_cols := v_cols || format(', g%s.Value AS %I', v_n, r.caption);
      v_joins := v_joins || cr || format(
        'LEFT JOIN MultiGuide g%1$s ON g%1$s.id = (CASE WHEN trim(Contacts.%2$I::text) ~ ''^[+-]?[0-9]{1,9}$'' '
        'THEN trim(Contacts.%2$I::text)::integer END)', v_n, lower(r.field));
    ELSE
      v_cols := v_cols || format(', Contacts.%I AS %I', lower(r.field), r.caption);
    END IF;
  END LOOP;
  IF p_vs_join <> '' THEN
    v_joins := v_joins || cr || p_vs_join;
  END IF;

  RETURN
    'SELECT UserTask.*, ' || p_vs || v_cols || cr
    || 'FROM UserTask JOIN Contacts ON Contacts.id_contacts = UserTask.id_contacts' || v_joins || cr
    || 'WHERE UserTask.id_user = :@id_user' || cr
    || 'AND (UserTask.IsExecuted = :@NotIsExecuted1 OR UserTask.IsExecuted = :@NotIsExecuted2)' || cr
    || CASE WHEN p_type = 1 THEN 'AND UserTask.DateTime >= :@DateTime1 AND UserTask.DateTime < :@DateTime2'
            ELSE 'AND UserTask.DateTime < :@DateTime' END || cr
    || 'ORDER BY UserTask.DateTime DESC';
END
$$;
