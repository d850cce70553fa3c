SELECT tarvix_drop_routine('ProjectFieldColumn');
-- Adds (p_sql_type given) or drops (p_sql_type NULL) the column of a project
-- field: the column is named by the field's id in PROJECTS_FIELDS. Only the
-- three project tables and the types of project fields are accepted. Runs
-- with the owner's rights, so that a CRM administrator who logs in with an
-- ordinary server login can change the project fields; anyone else is refused.
-- Runs in the caller's transaction: the field editor's apply stays whole.
CREATE FUNCTION ProjectFieldColumn(p_table varchar, p_id integer, p_sql_type varchar) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_table text := lower(btrim(p_table));
  v_type text := lower(btrim(p_sql_type));
BEGIN
  PERFORM RequireCrmAdministrator();
  IF v_table IS NULL OR v_table NOT IN ('projects', 'projects_stage', 'projects_payment') THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = format('Not a project table: %s', p_table);
  END IF;
  IF p_id IS NULL OR p_id <= 0 THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = format('Not a project field id: %s', p_id);
  END IF;
  IF p_sql_type IS NULL THEN
    EXECUTE format('ALTER TABLE %I DROP COLUMN IF EXISTS %I', v_table, p_id::text);
  ELSIF v_type IN ('varchar(250)', 'integer', 'double precision', 'timestamp') THEN
    EXECUTE format('ALTER TABLE %I ADD COLUMN %I %s', v_table, p_id::text, v_type);
  ELSE
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = format('Not a project field type: %s', p_sql_type);
  END IF;
END
$$;
