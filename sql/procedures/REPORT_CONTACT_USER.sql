SELECT tarvix_drop_routine('REPORT_CONTACT_USER');
-- The activity report of a user over a period (both ends taken to the
-- minute): the sections asked for - contact changes (of every user when
-- p_id_user is 0), task and history changes, stage moves, page changes - each
-- followed by its total row, and the number of detail rows of each section in
-- its output (-1 for a section not asked for). Only changes of contacts that
-- still exist are listed; contacts are named as everywhere else
-- (ContactTitleSql; p_FieldVsName is kept for its callers). The rows come back
-- through p_rows.
CREATE FUNCTION REPORT_CONTACT_USER(p_id_user integer, p_Date1 timestamp, p_Date2 timestamp, p_biContact integer,
                                    p_bitHistory integer, p_bitSP integer, p_bitPage integer,
                                    p_FieldVsName varchar DEFAULT 'id_contacts',
                                    INOUT p_SumContact integer DEFAULT NULL, INOUT p_SumCS integer DEFAULT NULL,
                                    INOUT p_SumH integer DEFAULT NULL, INOUT p_SumT integer DEFAULT NULL,
                                    INOUT p_SumPg integer DEFAULT NULL, OUT p_rows refcursor)
LANGUAGE plpgsql AS $$
DECLARE
  v_vp text := ContactTitleSql('k');
  v_from timestamp := date_trunc('minute', p_Date1);
  v_to timestamp := date_trunc('minute', p_Date2);
  v_sections text[] := '{}';
  v_sql text := '';
  v_count integer;
  v_cols constant text :=
    ' AS strtype, %s::text AS field_name, %s::text AS OldValue, %s::text AS NewValue, %s::integer AS id_contacts,'
    ' %s::timestamp AS "Date", %s::text AS operation';
BEGIN
  p_SumContact := -1; p_SumCS := -1; p_SumH := -1; p_SumT := -1; p_SumPg := -1;
  -- Each section: its rows, its total's name, the output it counts into.
  IF p_biContact = 1 THEN
    v_sections := v_sections || ARRAY[
      'SELECT ''Contact''' || format(v_cols, 'fn.Field_Name', 'sc.OldValue', 'sc.NewValue', 'sc.id_contacts', 'sc.date', 'NULL')
      || ', NULL::integer AS ord FROM Shadowing_Contacts sc'
      || ' JOIN LATERAL (SELECT f.Field_Name FROM Field_Name f WHERE lower(trim(f.Field)) = lower(trim(sc.Field))'
      || '               ORDER BY f.id LIMIT 1) fn ON true'
      || ' WHERE EXISTS (SELECT 1 FROM tUser u WHERE u.id_user = sc."user")'
      || ' AND ($1 = 0 OR sc."user" = $1) AND sc.date BETWEEN $2 AND $3', 'SumContact'];
  END IF;
  IF p_bitHistory = 1 THEN
    v_sections := v_sections || ARRAY[
      'SELECT ''Task''' || format(v_cols, 'NULL', 'st.OldValue', 'st.NewValue', 'st.id_contacts', 'st.Date', 'st.operation')
      || ', NULL::integer AS ord FROM Shadowing_Task st WHERE st.id_user = $1 AND st.Date BETWEEN $2 AND $3', 'SumT',
      'SELECT ''History''' || format(v_cols, 'NULL', 'sh.Message', 'NULL', 'sh.id_contacts', 'sh.Date', 'NULL')
      || ', NULL::integer AS ord FROM Shadowing_History sh WHERE sh.id_user = $1 AND sh.Date BETWEEN $2 AND $3', 'SumH'];
  END IF;
  IF p_bitSP = 1 THEN
    v_sections := v_sections || ARRAY[
      'SELECT ''CSHEMA''' || format(v_cols, 'jt.old_value', 'NULL', 'jt.new_value', 'jt.id_contacts', 'jt.date_operation',
                                    'jt.operation')
      || ', NULL::integer AS ord FROM JOURNAL_TASK jt WHERE jt.id_user = $1 AND jt.date_operation BETWEEN $2 AND $3',
      'SumCS'];
  END IF;
  IF p_bitPage = 1 THEN
    v_sections := v_sections || ARRAY[
      'SELECT ''Page''' || format(v_cols, 'x.caption', 'x.OldValue', 'x.NewValue', 'x.id_contacts', 'x.date', 'NULL')
      || ', o.ord FROM (SELECT pn.NameRus || '' '' || pf.FieldRus AS caption, sp.*, pn.id AS page_no, 0 AS part'
      || '                FROM PageName pn JOIN Shadowing_Page sp ON lower(trim(sp.Page)) = lower(trim(pn.Name))'
      || '                JOIN PageField pf ON lower(trim(pf.PageName)) = lower(trim(pn.Name))'
      || '                               AND lower(trim(pf.Field)) = lower(trim(sp.Field))'
      || '              UNION ALL'
      || '              SELECT pn.NameRus, sp.*, pn.id, 1'
      || '                FROM PageName pn JOIN Shadowing_Page sp ON lower(trim(sp.Page)) = lower(trim(pn.Name))'
      || '               WHERE trim(sp.Field) = ''0'') x'
      || '  CROSS JOIN LATERAL (SELECT x.page_no * 10 + x.part AS ord) o'
      || ' WHERE x.id_user = $1 AND x.date BETWEEN $2 AND $3', 'SumPg'];
  END IF;

  -- The detail rows are gathered once into a work table of the connection;
  -- each section's total is counted there.
  FOR s IN 1 .. coalesce(array_length(v_sections, 1), 0) / 2 LOOP
    v_sql := v_sql || CASE WHEN v_sql = '' THEN '' ELSE ' UNION ALL ' END
      || format('SELECT %s AS sec, d.ord, d.strtype, d.field_name, d.OldValue, d.NewValue, d.id_contacts, d."Date",'
                ' d.operation, d.vp FROM (SELECT q.*, %s AS vp FROM (%s) q JOIN Contacts k ON k.id_contacts = q.id_contacts) d',
                s, v_vp, v_sections[2 * s - 1]);
  END LOOP;
  IF v_sql = '' THEN
    OPEN p_rows FOR SELECT NULL::integer AS id, NULL::text AS strtype, NULL::text AS field_name, NULL::text AS OldValue,
                           NULL::text AS NewValue, NULL::integer AS id_contacts, NULL::timestamp AS "Date",
                           NULL::text AS operation, NULL::text AS "VP" WHERE false;
    RETURN;
  END IF;
  DROP TABLE IF EXISTS pg_temp.report_contact_user_rows;
  EXECUTE 'CREATE TEMP TABLE report_contact_user_rows AS ' || v_sql USING p_id_user, v_from, v_to;
  v_sql := '';
  FOR s IN 1 .. array_length(v_sections, 1) / 2 LOOP
    SELECT count(*) INTO v_count FROM pg_temp.report_contact_user_rows r WHERE r.sec = s;
    CASE v_sections[2 * s]
      WHEN 'SumContact' THEN p_SumContact := v_count;
      WHEN 'SumT' THEN p_SumT := v_count;
      WHEN 'SumH' THEN p_SumH := v_count;
      WHEN 'SumCS' THEN p_SumCS := v_count;
      ELSE p_SumPg := v_count;
    END CASE;
    v_sql := v_sql || format(' UNION ALL SELECT %s, 1, NULL, %L, NULL, NULL, NULL, NULL, NULL, %L, NULL',
                             s, v_sections[2 * s], v_count::text);
  END LOOP;
  OPEN p_rows FOR EXECUTE format(
    'SELECT (row_number() OVER (ORDER BY r.sec, r.tail, r.ord, r."Date") - 1)::integer AS id, r.strtype, r.field_name,'
    ' r.OldValue, r.NewValue, r.id_contacts, r."Date", r.operation, r.vp AS "VP"'
    ' FROM (SELECT d.sec, 0 AS tail, d.ord, d.strtype, d.field_name, d.OldValue, d.NewValue, d.id_contacts, d."Date",'
    '              d.operation, d.vp FROM pg_temp.report_contact_user_rows d%s) r'
    ' ORDER BY r.sec, r.tail, r.ord, r."Date"', v_sql);
END
$$;
