SELECT tarvix_drop_routine('androidSelectStage');
-- Every stage of a project for the mobile client, deleted ones included: the id,
-- then one column per field of the level in id order, named by its caption:
-- a date field as day.month.year hours:minutes, otherwise text of up to 250 characters; the empty text
-- when missing.
CREATE FUNCTION androidSelectStage(p_id_project integer) RETURNS refcursor
LANGUAGE plpgsql AS $$
DECLARE
  c refcursor;
  v_cols text := 'x.id';
  r record;
BEGIN
  FOR r IN
    SELECT f.id::text AS col, f.Field AS caption, lower(trim(f.StringType)) AS kind FROM PROJECTS_FIELDS f
     WHERE lower(trim(f.TableName)) = lower('Stage')
       AND EXISTS (SELECT 1 FROM pg_attribute a WHERE a.attrelid = 'projects_stage'::regclass
                      AND a.attname = f.id::text AND a.attnum > 0 AND NOT a.attisdropped)
     ORDER BY f.id
  LOOP
    v_cols := v_cols || ', ' || CASE
      WHEN 'Stage' = 'Stage' AND r.kind = 'дата'
        THEN format('coalesce(to_char(x.%I::timestamp, ''DD.MM.YYYY HH24:MI''), '''')', r.col)
      ELSE format('coalesce(left(x.%I::text, 250), '''')::varchar(250)', r.col) END
      || format(' AS %I', coalesce(r.caption, r.col));
  END LOOP;
  OPEN c FOR EXECUTE format('SELECT %s FROM PROJECTS_STAGE x WHERE x.id_projects = $1 ORDER BY x.id', v_cols) USING p_id_project;
  RETURN c;
END
$$;
