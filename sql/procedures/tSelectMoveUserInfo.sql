SELECT tarvix_drop_routine('tSelectMoveUserInfo');
-- What a user can hand over to another, as a two-branch tree: "Task" with
-- the contacts of the user's open reminders (a done repeating reminder counts
-- as open) and those reminders below them, then "Contacts" with every
-- responsibility of the user. Reminders and contacts already handed over
-- (tRemoveManager) are left out. Contacts are named as everywhere else
-- (ContactTitleSql); p_FieldsVsName is kept for its callers.
CREATE FUNCTION tSelectMoveUserInfo(p_id_user integer, p_FieldsVsName varchar)
RETURNS TABLE (id integer, id_contacts varchar, Type integer, id_parent integer, id_usertask integer, notes varchar,
               bitMove smallint)
LANGUAGE plpgsql STABLE AS $$
DECLARE
  v_label text := ContactTitleSql('k');
  v_root integer;
  v_rows jsonb := '{}';
  r record;
BEGIN
  id := 0;
  bitMove := 0;

  id := id + 1; v_root := id;
  id_contacts := '-1'; Type := 0; id_parent := 0; id_usertask := -1; notes := 'Task';
  RETURN NEXT;
  FOR r IN EXECUTE format(
      'SELECT k.id_contacts, %s AS label FROM Contacts k'
      ' WHERE EXISTS (SELECT 1 FROM UserTask ut WHERE ut.id_contacts = k.id_contacts AND ut.id_user = $1'
      '                  AND (coalesce(ut.IsExecuted, 0) = 0 OR coalesce(ut.VTime, 0) <> 0)'
      '                  AND NOT EXISTS (SELECT 1 FROM tRemoveManager rm WHERE rm.id_usertask = ut.id_usertask))'
      ' ORDER BY k.id_contacts', v_label) USING p_id_user
  LOOP
    id := id + 1;
    v_rows := v_rows || jsonb_build_object(r.id_contacts::text, id);
    id_contacts := r.id_contacts::text; Type := 1; id_parent := v_root; id_usertask := -1; notes := r.label;
    RETURN NEXT;
  END LOOP;
  FOR r IN
    SELECT ut.id_usertask AS task, ut.id_contacts AS contact, ut.notes AS text FROM UserTask ut
     WHERE ut.id_user = p_id_user AND (coalesce(ut.IsExecuted, 0) = 0 OR coalesce(ut.VTime, 0) <> 0)
       AND v_rows ? ut.id_contacts::text
     ORDER BY ut.id_contacts, ut.id_usertask
  LOOP
    id := id + 1;
    id_contacts := '0'; Type := 2; id_parent := (v_rows ->> r.contact::text)::integer; id_usertask := r.task;
    notes := r.text;
    RETURN NEXT;
  END LOOP;

  id := id + 1; v_root := id;
  id_contacts := '0'; Type := 0; id_parent := 0; id_usertask := -1; notes := 'Contacts';
  RETURN NEXT;
  FOR r IN EXECUTE format(
      'SELECT k.id_contacts, %s AS label FROM Contact_Responsible cr JOIN Contacts k ON k.id_contacts = cr.id_contacts'
      ' WHERE cr.id_user = $1 AND coalesce(cr.Flag_Delete, 0) = 0'
      '   AND NOT EXISTS (SELECT 1 FROM tRemoveManager rm WHERE rm.id_contacts = cr.id_contacts)'
      ' ORDER BY cr.id', v_label) USING p_id_user
  LOOP
    id := id + 1;
    id_contacts := r.id_contacts::text; Type := 3; id_parent := v_root; id_usertask := -1; notes := r.label;
    RETURN NEXT;
  END LOOP;
END
$$;
