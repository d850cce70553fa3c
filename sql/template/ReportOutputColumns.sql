SELECT tarvix_drop_routine('ReportOutputColumns');
-- The output fields of a simple report in the order written, each with the
-- name of its result column: the body of an incoming letter is TP, of a sent
-- letter TR, any other field its caption, unless the caption is empty, longer
-- than the server's identifier limit or already taken (letter case aside),
-- in which case a short name "f<n>" stands in and the caption stays in FieldRus.
CREATE FUNCTION ReportOutputColumns(p_id_report integer)
RETURNS TABLE (ord integer, FieldRus varchar, FieldNameEngFull varchar, PageNameEng varchar, FieldEng varchar,
               Oper_Eng varchar, Guide boolean, ColumnName varchar)
LANGUAGE plpgsql STABLE AS $$
DECLARE
  r record;
  v_used text[] := ARRAY['id', 'ercounfield'];
  v_name text;
  v_field text;
  v_n integer := 0;
  v_k integer;
BEGIN
  FOR r IN SELECT t.* FROM Report_Blanks_Tree t WHERE t.id_report = p_id_report ORDER BY t.id LOOP
    v_n := v_n + 1;
    v_field := substring(coalesce(r.FieldnameEngFull, '') FROM '\.\[(.*)\]$');
    IF v_field IS NULL THEN
      v_field := '';
    END IF;
    IF lower(btrim(r.PageNameEng)) = 'post_database' AND lower(v_field) = 'body' THEN
      v_name := 'TP';
    ELSIF lower(btrim(r.PageNameEng)) = 'outbox' AND lower(v_field) = 'body' THEN
      v_name := 'TR';
    ELSE
      v_name := btrim(coalesce(r.FieldRus, ''));
    END IF;
    IF v_name = '' OR octet_length(v_name) > 63 OR lower(v_name) = ANY (v_used)
       OR lower(v_name) IN ('tp', 'tr') AND v_name NOT IN ('TP', 'TR') THEN
      v_name := 'f' || v_n;
      v_k := 1;
      WHILE lower(v_name) = ANY (v_used) LOOP
        v_k := v_k + 1;
        v_name := 'f' || v_n || '_' || v_k;
      END LOOP;
    END IF;
    v_used := v_used || lower(v_name);
    ord := v_n;
    FieldRus := r.FieldRus;
    FieldNameEngFull := r.FieldnameEngFull;
    PageNameEng := r.PageNameEng;
    FieldEng := v_field;
    Oper_Eng := coalesce(r.Oper_Eng, '');
    Guide := coalesce(r.Guide, 0) <> 0;
    ColumnName := v_name;
    RETURN NEXT;
  END LOOP;
END
$$;
