-- Rows of a user's own work that every signed-in user writes (the statement
-- triggers of tarvix_command_right let only signed-in users write them at
-- all): whose each row is, and what a user may do with a colleague's.
-- Administrators (and the owner role's logins) may do everything.
--
--   read by all, written by their own user
--     tuserstat          his sessions: the start adds the row, the close ends it
--                        (the end is the only column changed)
--     post_client        the mail clients his harvest reads (an administrator
--                        sets them for any user)
--     filters_name       a filter is read by all (a mailing runs its filter
--     filters_step       from any program) and changed or removed only by its
--                        author
--   journals: added by all in their own name (tarvix_journal_author), read by
--   all, changed or removed by their author
--     jopostserver, jopostcontacts, outbox
--                        the mailing's server log, results, sent letters
--     advreport_templatejourn
--                        the report template's journal: removed by the
--                        report designers
--   rows that follow the row they belong to
--     historycontacts_date  the date changes of a history entry he may see
--                           (added also with the entry, in one statement)
--     post_draft_path       the files of his own draft
--     post_signature_image  the pictures of his own signature
--     post_attachment       the attachments of a filed letter he may see
--   row triggers (tarvix_colleague_rows, 46_tarvix_colleague_rows.sql), for what the start-up and the windows do to
--   colleagues' rows
--     talk_user, currenttalkuser   chat presence
--     tfieldsfortask               a task's fields (reset for all when a field goes)
--     filters                      a filter's conditions (the run-time columns
--                                  are filled by whoever runs it)
--     sheduler                     mailing schedules (the run of a due one is
--                                  marked by whichever program sends it)
DO $own_work$
DECLARE
  r record;
  v_own constant text := '(id_user = (SELECT CurrentCrmUser()) OR (SELECT CrmAdministrator()))';
  v_admin constant text := '(SELECT CrmAdministrator())';
BEGIN
  FOR r IN SELECT to_regclass(v.t) AS t, v.seen, v.added, v.changed
             FROM (VALUES
               ('tuserstat', 'true', v_own, v_own),
               ('post_client', 'true', v_own, v_own),
               ('filters_name', 'true', v_own, v_own),
               ('filters_step', 'true',
                '(EXISTS (SELECT 1 FROM filters_name n WHERE n.id_filtersname = filters_step.id_filtersname '
                '          AND n.id_user = (SELECT CurrentCrmUser())) OR (SELECT CrmAdministrator()))', NULL),
               ('jopostserver', 'true', 'true', v_own),
               ('jopostcontacts', 'true', 'true', v_own),
               ('outbox', 'true', 'true', v_own),
               ('advreport_templatejourn', 'true', 'true',
                '((SELECT CrmRightHeld(''menu:96'')) OR (SELECT CrmRightHeld(''menu:97'')))'),
               ('historycontacts_date',
                'EXISTS (SELECT 1 FROM historycontacts h WHERE h.id = historycontacts_date.id_history)',
                'NOT tarvix_history_entry_hidden(id_history)',
                'EXISTS (SELECT 1 FROM historycontacts h WHERE h.id = historycontacts_date.id_history)'),
               ('post_draft_path', 'EXISTS (SELECT 1 FROM post_draft d WHERE d.id = post_draft_path.id_draft)', NULL, NULL),
               ('post_signature_image',
                'EXISTS (SELECT 1 FROM post_signature s WHERE s.id = post_signature_image.id_signature)', NULL, NULL),
               ('post_attachment',
                'EXISTS (SELECT 1 FROM post_database d WHERE d.id = post_attachment.id_postdatabase)', NULL, NULL)
             ) v(t, seen, added, changed)
            WHERE to_regclass(v.t) IS NOT NULL LOOP
    -- added: who may add a row (NULL: who may see it); changed: who may
    -- change or remove it (NULL: who may add it).
    PERFORM tarvix_row_policies(r.t, r.seen, r.added, r.changed);
  END LOOP;

  -- A session is only ended: when and by whom it began stays as the start
  -- wrote it (the activity report reads them).
  IF to_regclass('tuserstat') IS NOT NULL THEN
    REVOKE UPDATE ON tuserstat FROM tarvix_user;
    GRANT UPDATE (DateEnd) ON tuserstat TO tarvix_user;
  END IF;

  -- The journals name their writer.
  FOR r IN SELECT to_regclass(v.t) AS t FROM (VALUES ('jopostserver'), ('jopostcontacts'), ('outbox'),
                                                     ('advreport_templatejourn')) v(t)
            WHERE to_regclass(v.t) IS NOT NULL LOOP
    EXECUTE format('DROP TRIGGER IF EXISTS tarvix_journal_author ON %s', r.t);
    EXECUTE format('CREATE TRIGGER tarvix_journal_author BEFORE INSERT ON %s FOR EACH ROW '
                   'WHEN (NEW.id_user IS NULL OR NEW.id_user IS DISTINCT FROM CurrentCrmUser()) '
                   'EXECUTE FUNCTION tarvix_journal_author(''id_user'')', r.t);
  END LOOP;
END
$own_work$;

DO $colleagues$
DECLARE
  r record;
BEGIN
  FOR r IN SELECT to_regclass(v.t) AS t, v.f FROM (VALUES ('talk_user', 'tarvix_presence_check'),
                                                          ('currenttalkuser', 'tarvix_presence_check'),
                                                          ('tfieldsfortask', 'tarvix_task_fields_check'),
                                                          ('filters', 'tarvix_filter_rows_check'),
                                                          ('sheduler', 'tarvix_schedule_rows_check')) v(t, f)
            WHERE to_regclass(v.t) IS NOT NULL LOOP
    EXECUTE format('DROP TRIGGER IF EXISTS tarvix_colleague_rows ON %s', r.t);
    EXECUTE format('CREATE TRIGGER tarvix_colleague_rows BEFORE INSERT OR UPDATE OR DELETE ON %s '
                   'FOR EACH ROW EXECUTE FUNCTION %I()', r.t, r.f);
  END LOOP;
END
$colleagues$;
