SELECT tarvix_drop_routine('PrintedBlankCells');
-- The cells of a printed blank filled by its own statement (PageReport.SqlText
-- with bitSql set) for one page row: the statement with "_id_page_",
-- "_id_user_", "_id_contacts_" and "_id_" replaced in that order by the
-- page, the user the client signed in as, the contact and the page row, and its rows'
-- columns x, y, New and Value (named in any case; a missing one is empty).
-- Designers of blanks who are not administrators write the statement, so it
-- runs read only as the user role (tarvix_stored_sql_read_only), whoever
-- prints the blank, and as one query only. No rows for an empty statement
-- or a blank of another kind.
CREATE FUNCTION PrintedBlankCells(p_id_report bigint, p_id_page bigint, p_id_user bigint, p_id_contacts bigint,
                                  p_id bigint)
RETURNS TABLE (x integer, y integer, "New" integer, "Value" text)
LANGUAGE plpgsql AS $$
DECLARE
  v_text text;
BEGIN
  SELECT r.SqlText INTO v_text FROM PageReport r
   WHERE r.id = p_id_report AND coalesce(r.bitSql::integer, 0) <> 0;
  v_text := regexp_replace(btrim(coalesce(v_text, '')), '[[:space:];]+$', '');
  IF v_text = '' THEN
    RETURN;
  END IF;
  v_text := replace(v_text, '_id_page_', coalesce(p_id_page, 0)::text);
  v_text := replace(v_text, '_id_user_', coalesce(p_id_user, 0)::text);
  v_text := replace(v_text, '_id_contacts_', coalesce(p_id_contacts, 0)::text);
  v_text := replace(v_text, '_id_', coalesce(p_id, 0)::text);
  PERFORM public.tarvix_stored_sql_read_only();
  RETURN QUERY EXECUTE
    'SELECT (SELECT nullif(btrim(e.value), '''')::numeric::integer FROM jsonb_each_text(c.r) e WHERE lower(e.key) = ''x'' LIMIT 1), '
    '       (SELECT nullif(btrim(e.value), '''')::numeric::integer FROM jsonb_each_text(c.r) e WHERE lower(e.key) = ''y'' LIMIT 1), '
    '       (SELECT CASE lower(btrim(e.value)) WHEN ''true'' THEN 1 WHEN ''false'' THEN 0 '
    '                 ELSE nullif(btrim(e.value), '''')::numeric::integer END '
    '          FROM jsonb_each_text(c.r) e WHERE lower(e.key) = ''new'' LIMIT 1), '
    '       (SELECT e.value FROM jsonb_each_text(c.r) e WHERE lower(e.key) = ''value'' LIMIT 1) '
    '  FROM (SELECT to_jsonb(b) AS r FROM (' || v_text || E'\n) b) c';
END
$$;
