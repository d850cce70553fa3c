SELECT tarvix_drop_routine('UndoImportRun');
-- Undoes what a spreadsheet import that was cut off made, as its record in
-- tImportRun tells: the contacts it stored (DELETE_CONTACTS_LIST), the
-- sub-folders it made (DELETE_TREE_FOLDER: one that meanwhile holds
-- another's contact stays), its new fields with their card labels and grid
-- places, then the record itself. One
-- transaction. Only the user who started the import, or an administrator,
-- undoes it; an import still running (its program holds the run's lock)
-- is refused with 55P03. Returns the number of contacts deleted; an unknown
-- run deletes nothing. Runs with the owner's rights: the fields' columns
-- belong to the company's owner role.
CREATE FUNCTION UndoImportRun(p_id integer) RETURNS integer
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_run tImportRun%ROWTYPE;
  v_folder integer;
  v_column text;
  v_caption varchar;
  v_deleted integer;
BEGIN
  PERFORM RequireCrmRight('menu:70');
  -- Asked first: a running import's block may hold the record's row.
  IF NOT pg_try_advisory_xact_lock(hashtext('tarvix.import.run'), p_id) THEN
    RAISE EXCEPTION USING ERRCODE = '55P03',
      MESSAGE = 'Этот импорт сейчас выполняется, его нельзя отменить.';
  END IF;
  SELECT * INTO v_run FROM tImportRun r WHERE r.id = p_id FOR UPDATE;
  IF NOT FOUND THEN
    RETURN 0;
  END IF;
  IF v_run.id_user IS DISTINCT FROM CurrentCrmUser() AND NOT CrmAdministrator() THEN
    RAISE EXCEPTION USING ERRCODE = '42501',
      MESSAGE = 'Недостаточно прав: прерванный импорт отменяет только тот, кто его начал, или администратор.';
  END IF;
  v_deleted := DELETE_CONTACTS_LIST(ARRAY(SELECT generate_series(lower(r), upper(r) - 1)::bigint
                                            FROM unnest(v_run.contacts) r), v_run.id_user);
  FOR v_folder IN SELECT u.f FROM unnest(v_run.folders) WITH ORDINALITY u(f, o) ORDER BY u.o DESC LOOP
    PERFORM DELETE_TREE_FOLDER(v_folder);
  END LOOP;
  DELETE FROM component_position cp WHERE cp.id_component = ANY (v_run.made_labels);
  DELETE FROM contacts_design cd WHERE cd.id = ANY (v_run.made_labels);
  FOREACH v_column IN ARRAY v_run.made_columns LOOP
    DELETE FROM Position_Table pt WHERE pt.id_user = v_run.id_user AND lower(btrim(pt.Field)) = lower(btrim(v_column));
    SELECT f.Field_Name INTO v_caption FROM Field_Name f
     WHERE lower(btrim(f.Field)) = lower(btrim(v_column)) ORDER BY f.id LIMIT 1;
    IF FOUND THEN
      PERFORM tarvix_delete_contact_field(v_caption);
    END IF;
  END LOOP;
  DELETE FROM tImportRun WHERE id = p_id;
  RETURN v_deleted;
END
$$;
