SELECT tarvix_drop_routine('ContactFilterHits');
-- The contacts a saved filter finds for a user, without writing anything
-- (FilterEvaluate stores them): `ids` in the order of the result, each with
-- the step that found it (`steps`); `conditioned` is false when no step has
-- a condition, and the candidates of every step are the result.
-- Each step's candidates are the contacts of its folder (with the folders
-- below it; every folder the user may see when the step has none or its
-- folder is denied to p_id_user). A contact belongs to the result once for
-- every step whose conditions it meets. With p_KOL_STEP_SHOW above 0 and
-- below the filter's number of steps only the first p_KOL_STEP_SHOW steps
-- count.
--
-- Every condition is parsed from its stored form and built from data: the
-- column must be a contact field of Field_Name, the operator and the
-- connector come from a fixed list, a quoted text is a literal, "{" is today
-- shifted by DeltaDay, "[caption" is a column only when a field has that
-- caption. A condition that cannot be read contributes nothing. A typed
-- value is compared by the one rule of every way of asking
-- (tarvix_value_test); one the rule cannot read is refused (TXV01).
--
-- Runs with the owner's rights on the table itself, so that the fields'
-- indexes serve every login alike (an ordinary login reads contacts through
-- the view tarvix_masked.contacts, whose masked columns no index knows), and
-- applies that view's rules for the CRM user of the connection: a condition
-- on a field hidden from him (tarvix_hidden_columns), or comparing with one,
-- holds for no contact, and a contact hidden from him by its folders (as
-- tarvix_hidden_contacts has it) is never returned.
CREATE FUNCTION ContactFilterHits(p_id_filters integer, p_id_user integer, p_KOL_STEP_SHOW integer DEFAULT 0,
                                  OUT ids integer[], OUT steps integer[], OUT conditioned boolean)
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp SET DateStyle = 'ISO, DMY' AS $$
DECLARE
  v_admin constant boolean := CrmAdministrator();
  v_hidden constant text[] := coalesce(tarvix_hidden_columns(), '{}');
  v_denied integer[];
  v_steps integer;
  v_tree integer;
  v_branch integer[];
  v_guides record;
  v_cand text[] := '{}';
  v_guided boolean[] := '{}';
  v_texts text[] := '{}';
  v_conns text[] := '{}';
  v_ca boolean[] := '{}';
  v_max_cond integer;
  v_last integer := 0;
  v_sql text := '';
  r record;
  v_col record;
  v_l text;
  v_lcat text;
  v_kind text;
  v_text text;
  v_r text;
  v_rcat text;
  v_op text;
  v_conn text;
  v_clause text;
  v_real text;
  v_mask text;
  v_unseen boolean;
  v_guide_field text;
  v_empty boolean;
  v_seen integer[];
  v_fields jsonb;
BEGIN
  -- Folders denied to the user: some role of the user has a row for them and
  -- none of those rows allows them.
  SELECT coalesce(array_agg(d.id_tree), '{}') INTO v_denied
    FROM (SELECT td.id_tree FROM tTreeDen td
            JOIN tUserRole ur ON ur.id_role = td.id_role AND ur.id_user = p_id_user
           GROUP BY td.id_tree
          HAVING bool_and(coalesce(td.den, 0) <> 1)) d;

  -- Candidates of each step.
  SELECT coalesce(max(s.id_step), 1) INTO v_steps FROM Filters_Step s WHERE s.id_filtersname = p_id_filters;
  FOR s IN 1 .. v_steps LOOP
    SELECT fs.id_tree INTO v_tree FROM Filters_Step fs
     WHERE fs.id_filtersname = p_id_filters AND fs.id_step = s ORDER BY fs.id LIMIT 1;
    IF v_tree IS NULL OR v_tree < 0 OR v_tree = ANY (v_denied) THEN
      v_cand[s] := format('SELECT l.id_contacts FROM linksTreeContacts l WHERE l.id_tree <> ALL (%L::integer[])', v_denied);
    ELSE
      -- The folder with every folder below it.
      WITH RECURSIVE branch(id_tree) AS (
        SELECT t.id_tree FROM tree t WHERE t.id_tree = v_tree
        UNION
        SELECT t.id_tree FROM tree t JOIN branch b ON t.id_parent = b.id_tree
      )
      SELECT coalesce(array_agg(b.id_tree), '{}') INTO v_branch FROM branch b;
      v_cand[s] := format('SELECT l.id_contacts FROM linksTreeContacts l WHERE l.id_tree = ANY (%L::integer[])', v_branch);
    END IF;
  END LOOP;

  SELECT * INTO v_guides FROM FilterGuideColumns();

  -- The contact fields that are columns of Contacts: how a step's statement
  -- refers to each (a guide field by its guide text) and its type category.
  SELECT coalesce(jsonb_agg(jsonb_build_object(
           'id', f.id, 'caption', trim(f.Field_Name), 'field', lower(trim(f.Field)), 'guide', f.Guide = 1,
           'ref', format('c.%I', CASE WHEN f.Guide = 1 THEN '#' ELSE '' END || lower(trim(f.Field))),
           'cat', CASE WHEN f.Guide = 1 THEN 'S' ELSE t.typcategory::text END)), '[]')
    INTO v_fields
    FROM Field_Name f
    JOIN pg_attribute a ON a.attrelid = 'contacts'::regclass AND a.attname = lower(trim(f.Field))
                       AND a.attnum > 0 AND NOT a.attisdropped
    JOIN pg_type t ON t.oid = a.atttypid;

  -- The condition text of each step: ordinary conditions, then those on the
  -- multi-line guides, then those on the linked tables, each group in the
  -- order stored, joined by the connector of the condition before.
  SELECT max(f.id_step) INTO v_max_cond FROM filters f WHERE f.id_filtersname = p_id_filters;
  FOR r IN
    SELECT f.*, CASE lower(trim(f.Field_RealName)) WHEN 'mguide' THEN 1 WHEN 'linkgrid' THEN 2 ELSE 0 END AS grp
      FROM filters f
     WHERE f.id_filtersname = p_id_filters AND f.id_step >= 1
     ORDER BY grp, f.id
  LOOP
    v_op := lower(trim(r.Field_RealIfing));
    IF v_op IS NULL OR NOT v_op = ANY (ARRAY['=', '<>', '<', '>', '<=', '>=', 'like', 'ilike']) THEN
      CONTINUE;
    END IF;
    IF v_op = 'like' THEN
      v_op := 'ilike';
    END IF;
    v_conn := CASE lower(trim(r.AndField_Real)) WHEN 'or' THEN 'OR' ELSE 'AND' END;
    v_real := lower(trim(r.Field_RealName));
    v_unseen := false;
    v_guide_field := NULL;

    -- The value: another field, today's date, or a quoted text.
    v_kind := NULL;
    IF left(r.cr, 1) = '[' THEN
      SELECT * INTO v_col FROM jsonb_to_recordset(v_fields) f(id integer, caption text, field text, guide boolean, ref text, cat text)
       WHERE lower('[' || f.caption) IN (lower(trim(r.cr)), lower(rtrim(trim(r.cr), ']'))) ORDER BY f.id LIMIT 1;
      IF NOT FOUND THEN
        CONTINUE;
      END IF;
      v_kind := 'column';
      v_unseen := v_col.field = ANY (v_hidden);
      v_guided[r.id_step] := coalesce(v_guided[r.id_step], false) OR v_col.guide;
      v_r := v_col.ref;
      v_rcat := v_col.cat;
    ELSIF left(r.cr, 1) = '{' THEN
      v_kind := 'date';
      v_text := to_char(current_date + coalesce(r.DeltaDay, 0), 'FMDD/FMMM/YYYY');
    ELSIF length(r.Field_CRReal) >= 2 AND left(r.Field_CRReal, 1) = '''' AND right(r.Field_CRReal, 1) = '''' THEN
      v_kind := 'text';
      -- A quoted text is an SQL literal: a doubled quote inside stands for one.
      v_text := replace(substr(r.Field_CRReal, 2, length(r.Field_CRReal) - 2), '''''', '''');
    ELSE
      CONTINUE;
    END IF;

    -- The tested side.
    IF v_real = 'mguide' THEN
      v_l := 'multiGuideForContacts(coalesce(m.id_guide, 0))';
      v_lcat := 'S';
    ELSIF v_real = 'linkgrid' THEN
      v_l := '(coalesce(CA.Name, '''') || coalesce(CA.Comment, '''') || coalesce(CA.Comment2, '''') || '
             'coalesce(CA.Comment3, '''') || coalesce(CA.Comment4, '''') || coalesce(CA.Comment5, ''''))';
      v_lcat := 'S';
      v_op := 'ilike';
    ELSE
      SELECT * INTO v_col FROM jsonb_to_recordset(v_fields) f(id integer, caption text, field text, guide boolean, ref text, cat text)
       WHERE f.field = ltrim(v_real, '#') ORDER BY f.id LIMIT 1;
      IF NOT FOUND THEN
        CONTINUE;
      END IF;
      v_unseen := v_unseen OR v_col.field = ANY (v_hidden);
      v_l := v_col.ref;
      v_lcat := v_col.cat;
      IF v_col.guide AND v_kind <> 'column' THEN
        -- A guide field compared with a value: the test is made on the
        -- guide's values (gv.v, below), not on a text joined to every
        -- candidate.
        v_guide_field := v_col.field;
        v_l := 'gv.v';
      ELSE
        v_guided[r.id_step] := coalesce(v_guided[r.id_step], false) OR v_col.guide;
      END IF;
    END IF;

    -- The comparison: a typed value by the one rule of every way of asking
    -- (tarvix_value_test); "contains", "begins with" and "ends with" look for
    -- the typed text between the "%" the translation put around it. A field
    -- the user may not see is never tested.
    IF v_unseen THEN
      v_clause := 'false';
    ELSIF v_kind = 'column' THEN
      IF v_op = 'ilike' THEN
        v_clause := format('tarvix_text_key(%s::text) LIKE tarvix_text_key(%s::text)', v_l, v_r);
      ELSIF v_lcat = v_rcat AND v_lcat <> 'S' THEN
        v_clause := format('%s %s %s', v_l, v_op, v_r);
      ELSE
        v_clause := format('tarvix_text_key(%s::text) %s tarvix_text_key(%s::text)', v_l, v_op, v_r);
      END IF;
    ELSIF lower(v_text) = lower('Выбрать всё') AND v_real <> 'linkgrid' THEN
      v_clause := format('%s IS NOT NULL', v_l);
    ELSIF v_op = 'ilike' THEN
      v_mask := CASE r.ifing WHEN 7 THEN 'ends' WHEN 8 THEN 'begins' WHEN 9 THEN 'contains' ELSE '=' END;
      IF v_mask IN ('ends', 'contains') AND left(v_text, 1) = '%' THEN
        v_text := substr(v_text, 2);
      END IF;
      IF v_mask IN ('begins', 'contains') AND right(v_text, 1) = '%' THEN
        v_text := left(v_text, -1);
      END IF;
      v_clause := tarvix_value_test(v_l, v_lcat, v_mask, v_text, r.Field_Name);
    ELSE
      v_clause := tarvix_value_test(v_l, CASE WHEN v_kind = 'date' AND v_lcat <> 'D' THEN 'S' ELSE v_lcat END,
                                    v_op, v_text, r.Field_Name);
    END IF;
    IF v_real = 'mguide' THEN
      v_clause := format('c.id_contacts IN (SELECT m.id_contacts FROM Contacts_MGuide m WHERE %s)', v_clause);
    ELSIF v_guide_field IS NOT NULL AND NOT v_unseen THEN
      -- The field's text is that of the guide value whose id it holds, ''
      -- when there is none: the contact meets the test when its value is
      -- the id of a guide value that meets it, or when it holds no such id
      -- and '' meets it.
      EXECUTE format('SELECT coalesce((%s), false) FROM (SELECT ''''::text AS v) gv', v_clause) INTO v_empty;
      v_clause := format('trim(c.%1$I::text) IN (SELECT g.id::text FROM MultiGuide g '
                         'CROSS JOIN LATERAL (SELECT coalesce(g.Value, '''') AS v) gv WHERE %2$s)', v_guide_field, v_clause)
        || CASE WHEN v_empty THEN format(' OR c.%1$I IS NULL OR trim(c.%1$I::text) NOT IN (SELECT g.id::text FROM MultiGuide g)',
                                         v_guide_field)
                ELSE '' END;
    END IF;

    IF coalesce(v_texts[r.id_step], '') = '' THEN
      v_texts[r.id_step] := '(' || v_clause || ')';
    ELSE
      v_texts[r.id_step] := v_texts[r.id_step] || ' ' || v_conns[r.id_step] || ' (' || v_clause || ')';
    END IF;
    v_conns[r.id_step] := v_conn;
    v_ca[r.id_step] := coalesce(v_ca[r.id_step], false) OR v_real = 'linkgrid';
    v_last := greatest(v_last, r.id_step);
  END LOOP;

  -- The value table of a step: the guide text of every guide field when
  -- one of its conditions compares a guide text with another field, then
  -- the contact, then the step.
  FOR s IN 1 .. v_steps LOOP
    v_cand[s] := format('SELECT %s k.*, %s AS id_step FROM Contacts k%s WHERE k.id_contacts IN (%s)',
                        CASE WHEN v_guided[s] THEN v_guides.cols ELSE '' END, s,
                        CASE WHEN v_guided[s] THEN v_guides.joins ELSE '' END, v_cand[s]);
  END LOOP;

  conditioned := v_last > 0;
  IF NOT conditioned THEN
    -- No condition: the candidates are the result, those hidden from the
    -- user left out as the contacts' view leaves them.
    FOR s IN 1 .. v_steps LOOP
      v_sql := v_sql || CASE WHEN s = 1 THEN '' ELSE ' UNION ALL ' END || v_cand[s];
    END LOOP;
    EXECUTE format('SELECT array_agg(c.id_contacts ORDER BY c.id_step, c.id_contacts), '
                   'array_agg(c.id_step ORDER BY c.id_step, c.id_contacts) FROM (%s) c%s', v_sql,
                   CASE WHEN v_admin THEN ''
                        ELSE ' WHERE c.id_contacts NOT IN (SELECT h.id FROM tarvix_hidden_contacts() h(id))' END)
      INTO ids, steps;
    ids := coalesce(ids, '{}');
    steps := coalesce(steps, '{}');
    RETURN;
  END IF;

  IF p_KOL_STEP_SHOW > 0 AND p_KOL_STEP_SHOW < v_max_cond THEN
    v_last := least(v_last, p_KOL_STEP_SHOW);
  END IF;
  -- The contacts each step finds; a step with linked-table conditions joins
  -- the contact's linked-table rows (a contact matched through several rows
  -- counts once per row).
  FOR s IN 1 .. least(v_last, v_steps) LOOP
    CONTINUE WHEN coalesce(v_texts[s], '') = '';
    v_sql := v_sql || CASE WHEN v_sql = '' THEN '' ELSE ' UNION ALL ' END
      || format('SELECT c.id_contacts, c.id_step FROM (%s) c%s WHERE %s', v_cand[s],
                CASE WHEN v_ca[s] THEN ' LEFT JOIN Contacts_AdditionalInfo CA ON CA.id_contacts = c.id_contacts'
                     ELSE '' END,
                v_texts[s]);
  END LOOP;
  IF v_sql <> '' THEN
    EXECUTE format('SELECT array_agg(x.id_contacts ORDER BY x.id_step, x.id_contacts), '
                   'array_agg(x.id_step ORDER BY x.id_step, x.id_contacts) FROM (%s) x', v_sql)
      INTO ids, steps;
  END IF;
  ids := coalesce(ids, '{}');
  steps := coalesce(steps, '{}');
  IF NOT v_admin AND cardinality(ids) > 0 THEN
    -- The hits hidden from the user by their folders, found among their
    -- own links.
    v_seen := ContactsNotHidden(ids, tarvix_denied_folders());
    SELECT coalesce(array_agg(u.id ORDER BY u.n), '{}'), coalesce(array_agg(u.step ORDER BY u.n), '{}')
      INTO ids, steps
      FROM unnest(ids, steps) WITH ORDINALITY u(id, step, n)
     WHERE u.id = ANY (v_seen);
  END IF;
END
$$;
