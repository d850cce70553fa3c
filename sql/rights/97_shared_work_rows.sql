-- Rows of the company's shared work that the client lets ordinary users
-- write on conditions of their own (besides the statement triggers of
-- tarvix_command_right, which let only signed-in users write them at all).
-- Every signed-in user reads them; administrators (and the owner role's
-- logins) may do everything.
--
--   rows of a report, written from its result window by whoever may run it
--   (tarvix_report_runnable)
--     advreport_additional      the result's "as text" switch
--     advreport_template        the result's workbook template
--     advreportcolumnsvisible   the result's shown columns
--   advtable3                   a report's conditions: the report designers';
--                               a run puts back a replaced operator
--                               (tarvix_report_condition_check)
--   filesattr                   the stored file of a page cell: whoever may
--                               write the page row (tarvix_page_cell_writable)
--   guidetask                   the reminders' task names: whoever their
--                               window lets edit them (tarvix_task_names_editable)
--   listcondition, taskcondition
--                               the states and stages of the contacts'
--                               workflow: the holders of their windows' menu
--                               items (105, 106); the contacts-tasks window
--                               of any user adds the first state and stage
--                               while there is none
--   standartfind                the fields the contact search offers: the
--                               administrators' setting; the search window
--                               of any user adds a field not listed yet, shown
--   usertasklistfield           the fields of the reminder journal, shared by
--                               all users: every user's journal marks them;
--                               it adds a field not listed yet, unmarked, and
--                               removes one whose field is gone
--   jopostfiltersession         the addresses a mailing session is sent to:
--                               added in one go for a session that has none
--                               and is no colleague's; an address corrected
--                               in the user's own sessions (those whose
--                               results name him, jopostcontacts)
DO $shared_work$
DECLARE
  r record;
  v_admin constant text := '(SELECT CrmAdministrator())';
  v_report constant text := 'tarvix_report_runnable(id_advreport)';
  v_state_seed constant text :=
    'coalesce(flagdelete, 0) = 0 AND NOT EXISTS (SELECT 1 FROM listcondition l WHERE coalesce(l.flagdelete, 0) = 0)';
  v_stage_seed constant text :=
    'coalesce(flagdelete, 0) = 0 AND NOT EXISTS (SELECT 1 FROM taskcondition s WHERE coalesce(s.flagdelete, 0) = 0) '
    'AND EXISTS (SELECT 1 FROM listcondition l WHERE l.id = taskcondition.id_condition AND coalesce(l.flagdelete, 0) = 0)';
  v_search_field constant text :=
    'visible = 1 '
    'AND NOT EXISTS (SELECT 1 FROM standartfind s WHERE lower(btrim(s.fieldname)) = lower(btrim(standartfind.fieldname)) '
    '                   AND s.type = standartfind.type AND coalesce(s.intlevel, 0) = coalesce(standartfind.intlevel, 0)) '
    'AND CASE type WHEN 0 THEN EXISTS (SELECT 1 FROM field_name f WHERE lower(btrim(f.field)) = lower(btrim(standartfind.fieldname))) '
    '              WHEN 1 THEN EXISTS (SELECT 1 FROM contacts_additionalinfodesign d '
    '                                   WHERE lower(btrim(d.field)) = lower(btrim(standartfind.fieldname))) '
    '              ELSE false END';
  v_journal_field constant text :=
    'EXISTS (SELECT 1 FROM field_name f WHERE lower(btrim(f.field)) = lower(btrim(usertasklistfield.field)))';
  v_own_session constant text :=
    'EXISTS (SELECT 1 FROM jopostcontacts c WHERE c.id_session = jopostfiltersession.id_session '
    '          AND c.id_user = (SELECT CurrentCrmUser()))';
BEGIN
  FOR r IN SELECT to_regclass(v.t) AS t, v.added, v.changed, v.removed
             FROM (VALUES
               ('advreport_additional', v_report, NULL, NULL),
               ('advreport_template', v_report, NULL, NULL),
               ('advreportcolumnsvisible', v_report, NULL, NULL),
               ('filesattr', 'tarvix_page_cell_writable(tablefield, tablename, id_page, false)', NULL,
                'tarvix_page_cell_writable(tablefield, tablename, id_page, true)'),
               ('guidetask', '(SELECT tarvix_task_names_editable())', NULL, NULL),
               ('listcondition', format('(SELECT CrmRightHeld(%L)) OR (%s)', 'menu:105', v_state_seed),
                '(SELECT CrmRightHeld(''menu:105''))', NULL),
               ('taskcondition', format('(SELECT CrmRightHeld(%L)) OR (%s)', 'menu:106', v_stage_seed),
                '(SELECT CrmRightHeld(''menu:106''))', NULL),
               ('standartfind', format('%s OR (%s)', v_admin, v_search_field), v_admin, NULL),
               ('usertasklistfield',
                format('%s OR (coalesce(checked, 0) = 0 AND %s AND NOT EXISTS (SELECT 1 FROM usertasklistfield u '
                       'WHERE lower(btrim(u.field)) = lower(btrim(usertasklistfield.field))))', v_admin, v_journal_field),
                'true', format('%s OR NOT %s', v_admin, v_journal_field)),
               ('jopostfiltersession',
                format('%s OR (NOT EXISTS (SELECT 1 FROM jopostfiltersession s WHERE s.id_session = jopostfiltersession.id_session) '
                       'AND NOT EXISTS (SELECT 1 FROM jopostcontacts c WHERE c.id_session = jopostfiltersession.id_session '
                       '                  AND c.id_user IS DISTINCT FROM (SELECT CurrentCrmUser())))', v_admin),
                format('%s OR %s', v_admin, v_own_session), v_admin)
             ) v(t, added, changed, removed)
            WHERE to_regclass(v.t) IS NOT NULL LOOP
    PERFORM tarvix_row_policies(r.t, 'true', r.added, r.changed, r.removed);
  END LOOP;

  -- The reminder journal's fields: only their marks change.
  IF to_regclass('usertasklistfield') IS NOT NULL THEN
    REVOKE UPDATE ON usertasklistfield FROM tarvix_user;
    GRANT UPDATE (checked) ON usertasklistfield TO tarvix_user;
  END IF;

  -- A mailing session's addresses: only an address is corrected (the
  -- results window), never moved to another session or redated.
  IF to_regclass('jopostfiltersession') IS NOT NULL THEN
    REVOKE UPDATE ON jopostfiltersession FROM tarvix_user;
    GRANT UPDATE (Postmail) ON jopostfiltersession TO tarvix_user;
  END IF;

  IF to_regclass('advtable3') IS NOT NULL THEN
    DROP TRIGGER IF EXISTS tarvix_report_conditions ON advtable3;
    CREATE TRIGGER tarvix_report_conditions BEFORE INSERT OR UPDATE OR DELETE ON advtable3
      FOR EACH ROW EXECUTE FUNCTION tarvix_report_condition_check();
  END IF;
END
$shared_work$;
