SELECT tarvix_drop_routine('ReportPageMasterOpen');
-- The cells of a printed-form template for one contact and one page row, in
-- PageReportWizard order: a Contacts column gives the contact's value (guide
-- text, the date as the program shows it (dd.mm.yyyy, the empty date empty)
-- for a DATE... column, hh:mm:ss for a TIME... column), a page column the
-- value in row p_id_number of that page (guide text, a date as the program
-- shows it, a nomenclature item by its name). Numbers keep their plain form,
-- which the workbook takes as numbers. A cell is read only when
-- its table and column exist; a missing value is the empty text.
CREATE FUNCTION ReportPageMasterOpen(p_id_report integer, p_id_contacts integer, p_id_number integer)
RETURNS TABLE (id integer, X integer, Y integer, Value text, New smallint)
LANGUAGE plpgsql STABLE AS $$
DECLARE
  r record;
  v_table text;
  v_column text;
  v_type text;
  v_expr text;
  v_page record;
  v_value text;
  v_n integer := 0;
BEGIN
  FOR r IN SELECT w.X AS cx, w.Y AS cy, w.FieldDb AS source FROM PageReportWizard w
            WHERE w.id_pagereport = p_id_report ORDER BY w.id
  LOOP
    v_n := v_n + 1;
    v_value := NULL;
    v_table := lower(trim(both '[] ' FROM split_part(r.source, '.', 1)));
    v_column := lower(trim(both '[] ' FROM substr(r.source, length(split_part(r.source, '.', 1)) + 2)));
    SELECT format_type(a.atttypid, NULL) INTO v_type FROM pg_attribute a
      JOIN pg_class c ON c.oid = a.attrelid
      JOIN pg_namespace n ON n.oid = c.relnamespace AND n.nspname = ANY (current_schemas(false))
     WHERE c.relname = v_table AND a.attname = v_column AND a.attnum > 0 AND NOT a.attisdropped;
    IF v_type IS NOT NULL THEN
      IF v_table = 'contacts' THEN
        v_expr := CASE
          WHEN EXISTS (SELECT 1 FROM Field_Name f WHERE lower(trim(f.Field)) = v_column AND f.Guide = 1)
            THEN 'multiGuideForContacts(t.%1$I::text)'
          WHEN v_column LIKE 'date%' AND v_type LIKE 'timestamp%' OR v_type = 'date' AND v_column LIKE 'date%'
            THEN 'ShownText(t.%1$I::date)'
          WHEN v_column LIKE 'time%' AND v_type LIKE 'timestamp%' THEN 'to_char(t.%1$I, ''HH24:MI:SS'')'
          ELSE 't.%1$I::text' END;
        EXECUTE format('SELECT ' || v_expr || ' FROM Contacts t WHERE t.id_contacts = $1', v_column)
          INTO v_value USING p_id_contacts;
      ELSIF EXISTS (SELECT 1 FROM pg_attribute a WHERE a.attrelid = to_regclass(quote_ident(v_table))
                       AND a.attname = 'id' AND a.attnum > 0 AND NOT a.attisdropped) THEN
        SELECT pf.GuideName, pf.StringType INTO v_page FROM PageField pf
         WHERE lower(trim(pf.PageName)) = v_table AND lower(trim(pf.Field)) = v_column ORDER BY pf.id LIMIT 1;
        v_expr := CASE
          WHEN trim(coalesce(v_page.GuideName, '')) <> '' THEN 'multiGuideForContacts(t.%1$I::text)'
          WHEN lower(trim(v_page.StringType)) = 'datetime' AND (v_type LIKE 'timestamp%' OR v_type = 'date')
            THEN 'ShownText(t.%1$I::date)'
          WHEN lower(trim(v_page.StringType)) = 'bigint'
            THEN '(SELECT g.NamePos FROM nGuide g WHERE g.id::text = trim(t.%1$I::text))::text'
          ELSE 't.%1$I::text' END;
        EXECUTE format('SELECT ' || v_expr || ' FROM %2$I t WHERE t.id = $1', v_column, v_table)
          INTO v_value USING p_id_number;
      END IF;
    END IF;
    id := v_n; X := r.cx; Y := r.cy; Value := coalesce(v_value, ''); New := 0;
    RETURN NEXT;
  END LOOP;
END
$$;
