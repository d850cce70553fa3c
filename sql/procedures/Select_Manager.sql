SELECT tarvix_drop_routine('Select_Manager');
-- The current tasks of a user: responsibilities for contacts in a state (the
-- final state and deleted responsibilities left out), then reminders, each with the contact's label as
-- the session's CRM user names contacts everywhere (ContactTitleSql; p_Field is kept for its callers).
-- p_Type: 0 within a period, 1 one day, 2 finished, 3 current, 4 one month.
CREATE FUNCTION Select_Manager(p_Date_Begin timestamp, p_DateEnd timestamp, p_ddDay integer DEFAULT 0,
                               p_curMonth integer DEFAULT 0, p_curYear integer DEFAULT 0, p_id_user integer DEFAULT 0,
                               p_Field varchar DEFAULT 'id_contacts', p_Type integer DEFAULT 0)
RETURNS TABLE (id integer, id_contacts integer, TAKE varchar, Date_Begin timestamp, Date_End timestamp, Type integer,
               id_usertask integer, Adv text)
LANGUAGE plpgsql STABLE AS $$
DECLARE
  v_label text := ContactTitleSql('k');
  v_from date := p_Date_Begin::date;
  v_to date := p_DateEnd::date;
  v_day date;
  v_today timestamp := date_trunc('day', getdate());
  v_resp text;
  v_task text;
BEGIN
  IF p_Type = 1 THEN
    v_day := make_date(p_curYear, p_curMonth, p_ddDay);
  ELSIF p_Type = 4 THEN
    v_day := make_date(p_curYear, p_curMonth, 1);
  END IF;

  v_resp := CASE p_Type
    WHEN 0 THEN 'cr.Date_Begin >= $1 AND cr.Date_End <= $2'
    WHEN 1 THEN 'cr.Date_Begin >= $3 AND cr.Date_Begin < $3 + interval ''1 day'''
    WHEN 2 THEN '(cr.Date_End <= $5 OR cr.Date_End IS NULL)'
    WHEN 3 THEN 'cr.Date_Begin <= $4 AND (cr.Date_End >= $4 OR cr.Date_End IS NULL)'
    WHEN 4 THEN 'cr.Date_Begin >= $3 AND cr.Date_Begin < ($3 + interval ''1 month'')'
    ELSE 'false' END;
  v_task := CASE p_Type
    WHEN 0 THEN 'coalesce(ut.IsExecuted, 0) = 0 AND ut.DateTime >= $1 AND ut.DateTime <= $2'
    WHEN 1 THEN 'coalesce(ut.IsExecuted, 0) = 0 AND ut.DateTime >= $3 AND ut.DateTime < $3 + interval ''1 day'''
    WHEN 2 THEN 'coalesce(ut.IsExecuted, 0) <> 0'
    WHEN 3 THEN 'coalesce(ut.IsExecuted, 0) = 0'
    WHEN 4 THEN 'coalesce(ut.IsExecuted, 0) = 0 AND ut.DateTime >= $3 AND ut.DateTime < ($3 + interval ''1 month'')'
    ELSE 'false' END;

  RETURN QUERY EXECUTE format(
    'SELECT (row_number() OVER (ORDER BY x.part, x.ord) - 1)::integer, x.id_contacts, x.take, x.date_begin,'
    '       x.date_end, x.type, x.id_usertask, x.adv'
    '  FROM (SELECT 0 AS part, cr.id AS ord, cr.id_contacts::integer AS id_contacts, tc.name::varchar AS take,'
    '               cr.Date_Begin, cr.Date_End, 0 AS type, 0 AS id_usertask, %1$s AS adv'
    '          FROM Contact_Responsible cr'
    '          JOIN TaskCondition tc ON tc.id = cr.id_TaskCondition'
    '          JOIN Contacts k ON k.id_contacts = cr.id_contacts'
    '         WHERE cr.id_user = $6 AND coalesce(cr.Flag_Delete, 0) = 0 AND %2$s'
    '           AND tc.id IS DISTINCT FROM (SELECT max(f.id) FROM TaskCondition f WHERE coalesce(f.FlagDelete, 0) = 0)'
    '        UNION ALL'
    '        SELECT 1, ut.id_usertask, ut.id_contacts, ut.notes::varchar, ut.DateTime, NULL::timestamp, 1,'
    '               ut.id_usertask, %1$s'
    '          FROM UserTask ut JOIN Contacts k ON k.id_contacts = ut.id_contacts'
    '         WHERE ut.id_user = $6 AND %3$s) x'
    ' ORDER BY x.part, x.ord', v_label, v_resp, v_task)
    USING v_from::timestamp, v_to::timestamp, v_day::timestamp, v_today, getdate(), p_id_user;
END
$$;
