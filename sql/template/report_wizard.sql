SELECT tarvix_drop_routine('report_wizard');
-- Runs a simple report: one query over the contacts, left-joined to the one
-- other table the report uses (a page by id_contacts, the incoming letters by
-- their contact, the sent letters through OUTBOX_HISTORY), with a column per
-- output field (named as ReportOutputColumns says; guide fields show their
-- text) and a unique id per row. The condition rows apply in id order with
-- their brackets and links (the last row's link is ignored, rows without a
-- left field are skipped); guide fields compare by their text, a typed
-- value by the one rule of every way of asking (tarvix_value_test: a value
-- it cannot read is refused with SQLSTATE TXV01). Every table and column must be one
-- ReportFieldCatalog offers and is quoted as a name; every right value is a
-- literal. A report that shows no contact field shows only the rows of its
-- other table: a contact without such a row would give a row with every
-- cell blank. A definition that cannot be turned into a query (unbalanced
-- brackets, an unknown field or operator, a second other table, a blank link
-- between two rows) gives the one row ErCounField = -1.
CREATE FUNCTION report_wizard(p_id_reportname integer) RETURNS refcursor
LANGUAGE plpgsql AS $$
DECLARE
  c refcursor;
  v_keys text[]; v_cols text[]; v_types text[]; v_guides boolean[];
  v_other text;
  v_gkeys text[] := '{}';
  v_joins text := '';
  v_select text := '';
  v_where text := '';
  v_link text;
  v_contact_shown boolean := false;
  v_other_row text;
  v_depth integer := 0;
  v_i integer;
  r record;
  v_l text; v_r text; v_ltext boolean; v_rtext boolean; v_ldate boolean;
  v_op text; v_mask integer; v_val text; v_lb text; v_rb text; v_kind text;
BEGIN
  SELECT array_agg(lower(btrim(k.TableName)) || '.' || lower(k.Field) ORDER BY k.TableOrd, k.FieldOrd),
         array_agg(k.RealColumn::text ORDER BY k.TableOrd, k.FieldOrd),
         array_agg(k.DataType::text ORDER BY k.TableOrd, k.FieldOrd),
         array_agg(k.Guide ORDER BY k.TableOrd, k.FieldOrd)
    INTO v_keys, v_cols, v_types, v_guides
    FROM ReportFieldCatalog(NULL) k;

  -- The one other table: of the output fields and the non-empty condition rows.
  FOR r IN
    SELECT DISTINCT lower(btrim(x.t)) AS t FROM (
      SELECT o.PageNameEng AS t FROM ReportOutputColumns(p_id_reportname) o
      UNION ALL
      SELECT b.LeftTable FROM Report_Blanks b
       WHERE b.id_reportname = p_id_reportname AND coalesce(btrim(b.LeftField), '') <> ''
      UNION ALL
      SELECT b.RightTable FROM Report_Blanks b
       WHERE b.id_reportname = p_id_reportname AND coalesce(btrim(b.LeftField), '') <> ''
         AND upper(btrim(coalesce(b.SQL_LABEL, ''))) = 'FIELD') x
     WHERE coalesce(btrim(x.t), '') <> '' AND lower(btrim(x.t)) <> 'contacts'
  LOOP
    IF v_other IS NOT NULL OR NOT EXISTS (SELECT 1 FROM unnest(v_keys) u WHERE u LIKE r.t || '.%') THEN
      RAISE EXCEPTION USING ERRCODE = 'TX058';
    END IF;
    v_other := r.t;
  END LOOP;
  IF v_other = 'post_database' THEN
    v_joins := ' LEFT JOIN post_database t ON t.id_contacts = k.id_contacts';
    v_other_row := 't.id_contacts IS NOT NULL';
  ELSIF v_other = 'outbox' THEN
    v_joins := ' LEFT JOIN (SELECT o.*, h.id_contacts AS report_contact FROM outbox o'
               ' JOIN (SELECT DISTINCT oh.id_contacts, oh.id_outbox FROM outbox_history oh) h ON h.id_outbox = o.id) t'
               ' ON t.report_contact = k.id_contacts';
    v_other_row := 't.report_contact IS NOT NULL';
  ELSIF v_other IS NOT NULL THEN
    v_joins := format(' LEFT JOIN %I t ON t.id_contacts = k.id_contacts', v_other);
    v_other_row := 't.id_contacts IS NOT NULL';
  END IF;

  -- Output columns.
  FOR r IN SELECT o.* FROM ReportOutputColumns(p_id_reportname) o ORDER BY o.ord LOOP
    v_i := array_position(v_keys, lower(btrim(r.PageNameEng)) || '.' || lower(btrim(r.FieldEng)));
    IF v_i IS NULL THEN
      RAISE EXCEPTION USING ERRCODE = 'TX058';
    END IF;
    v_contact_shown := v_contact_shown OR lower(btrim(r.PageNameEng)) = 'contacts';
    v_l := format('%s.%I', CASE WHEN lower(btrim(r.PageNameEng)) = 'contacts' THEN 'k' ELSE 't' END, v_cols[v_i]);
    IF r.Guide OR v_guides[v_i] THEN
      SELECT g.p_gkeys, g.p_joins, g.p_text INTO v_gkeys, v_joins, v_l FROM ReportGuideText(v_l, v_gkeys, v_joins) g;
    END IF;
    v_select := v_select || format(', %s AS %I', v_l, r.ColumnName);
  END LOOP;

  -- Conditions.
  FOR r IN SELECT b.*, f.operation AS op FROM Report_Blanks b LEFT JOIN FILTERS_IFING f ON f.id = b.Ifing
            WHERE b.id_reportname = p_id_reportname AND coalesce(btrim(b.LeftField), '') <> ''
            ORDER BY b.id LOOP
    v_lb := btrim(coalesce(r.LeftBracked, ''));
    v_rb := btrim(coalesce(r.RightBracked, ''));
    v_op := lower(btrim(coalesce(r.op, '')));
    v_kind := upper(btrim(coalesce(r.SQL_LABEL, '')));
    IF v_lb NOT IN ('', '(') OR v_rb NOT IN ('', ')')
       OR v_op NOT IN ('=', '<>', '>', '<', '>=', '<=', 'ilike', 'like') THEN
      RAISE EXCEPTION USING ERRCODE = 'TX058';
    END IF;
    v_mask := CASE WHEN v_op IN ('ilike', 'like') THEN CASE r.Ifing WHEN 7 THEN 1 WHEN 8 THEN 2 ELSE 3 END ELSE 0 END;

    -- The left field.
    v_i := array_position(v_keys, lower(btrim(coalesce(r.LeftTable, ''))) || '.' || lower(btrim(r.LeftField)));
    IF v_i IS NULL THEN
      RAISE EXCEPTION USING ERRCODE = 'TX058';
    END IF;
    v_l := format('%s.%I', CASE WHEN lower(btrim(r.LeftTable)) = 'contacts' THEN 'k' ELSE 't' END, v_cols[v_i]);
    v_ltext := v_types[v_i] IN ('character varying', 'text', 'character');
    v_ldate := v_types[v_i] LIKE 'timestamp%' OR v_types[v_i] = 'date';
    IF coalesce(r.Left_guide, 0) <> 0 OR v_guides[v_i] THEN
      SELECT g.p_gkeys, g.p_joins, g.p_text INTO v_gkeys, v_joins, v_l FROM ReportGuideText(v_l, v_gkeys, v_joins) g;
      v_ltext := true; v_ldate := false;
    END IF;

    -- The right operand.
    v_rtext := true;
    IF v_kind = 'FIELD' THEN
      v_i := array_position(v_keys, lower(btrim(coalesce(r.RightTable, ''))) || '.' || lower(btrim(coalesce(r.RightField, ''))));
      IF v_i IS NULL THEN
        RAISE EXCEPTION USING ERRCODE = 'TX058';
      END IF;
      v_r := format('%s.%I', CASE WHEN lower(btrim(r.RightTable)) = 'contacts' THEN 'k' ELSE 't' END, v_cols[v_i]);
      v_rtext := v_types[v_i] IN ('character varying', 'text', 'character');
      IF coalesce(r.Right_guide, 0) <> 0 OR v_guides[v_i] THEN
        SELECT g.p_gkeys, g.p_joins, g.p_text INTO v_gkeys, v_joins, v_r FROM ReportGuideText(v_r, v_gkeys, v_joins) g;
        v_rtext := true;
      END IF;
      IF v_mask > 0 THEN
        v_r := CASE v_mask WHEN 1 THEN format('''%%'' || %s::text', v_r) WHEN 2 THEN format('%s::text || ''%%''', v_r)
                           ELSE format('''%%'' || %s::text || ''%%''', v_r) END;
        v_l := format('tarvix_text_key(%s::text) LIKE tarvix_text_key(%s)', v_l, v_r);
      ELSIF v_ltext OR v_rtext THEN
        v_l := format('tarvix_text_key(%s::text) %s tarvix_text_key(%s::text)', v_l, v_op, v_r);
      ELSE
        v_l := format('%s %s %s', v_l, v_op, v_r);
      END IF;
    ELSIF v_kind IN ('TEXT', 'DATE', 'GETDATE()') THEN
      v_val := btrim(coalesce(r.RightOperation, ''));
      IF left(v_val, 1) = '''' THEN v_val := substr(v_val, 2); END IF;
      IF right(v_val, 1) = '''' THEN v_val := left(v_val, -1); END IF;
      IF v_kind IN ('TEXT', 'DATE') THEN
        -- A typed value as every way of asking reads it (tarvix_value_test);
        -- "contains", "begins with" and "ends with" take the text literally.
        v_l := tarvix_value_test(v_l, CASE WHEN v_kind = 'DATE' OR v_ldate THEN 'D' WHEN v_ltext THEN 'S'
                                           ELSE (SELECT t.typcategory::text FROM pg_type t
                                                  WHERE t.oid = to_regtype(v_types[v_i])) END,
                                 CASE v_mask WHEN 0 THEN v_op WHEN 1 THEN 'ends' WHEN 2 THEN 'begins' ELSE 'contains' END,
                                 v_val, coalesce(nullif(btrim(r.LeftOperation), ''), r.LeftField));
      ELSE
        IF v_kind = 'DATE' OR v_mask > 0 THEN
          RAISE EXCEPTION USING ERRCODE = 'TX058';
        END IF;
        v_l := format('%s%s %s localtimestamp', v_l, CASE WHEN v_ldate THEN '' ELSE '::timestamp' END, v_op);
      END IF;
    ELSE
      RAISE EXCEPTION USING ERRCODE = 'TX058';
    END IF;

    -- Brackets and the link from the row before.
    IF v_where <> '' THEN
      IF v_link NOT IN ('and', 'or') THEN
        RAISE EXCEPTION USING ERRCODE = 'TX058';
      END IF;
      v_where := v_where || ' ' || v_link || ' ';
    END IF;
    IF v_lb = '(' THEN v_depth := v_depth + 1; END IF;
    v_where := v_where || v_lb || '(' || v_l || ')' || v_rb;
    IF v_rb = ')' THEN v_depth := v_depth - 1; END IF;
    IF v_depth < 0 THEN
      RAISE EXCEPTION USING ERRCODE = 'TX058';
    END IF;
    v_link := lower(btrim(coalesce(r.SQL_Links, '')));
  END LOOP;
  IF v_depth <> 0 THEN
    RAISE EXCEPTION USING ERRCODE = 'TX058';
  END IF;

  -- No contact field shown: only the contacts' rows of the other table.
  IF v_contact_shown OR v_other_row IS NULL THEN
    v_other_row := '';
  END IF;
  IF v_other_row <> '' AND v_where <> '' THEN
    v_where := v_other_row || ' AND (' || v_where || ')';
  ELSIF v_other_row <> '' THEN
    v_where := v_other_row;
  END IF;
  OPEN c FOR EXECUTE 'SELECT row_number() OVER (ORDER BY k.id_contacts)::integer AS id' || v_select
    || ' FROM contacts k' || v_joins
    || CASE WHEN v_where <> '' THEN ' WHERE ' || v_where ELSE '' END
    || ' ORDER BY 1';
  RETURN c;
EXCEPTION WHEN SQLSTATE 'TX058' THEN
  -- A condition that cannot be built.
  OPEN c FOR SELECT -1 AS ErCounField;
  RETURN c;
END
$$;
