-- Which rights admit the writes of each table: the menu items (menu:<id> of
-- tMenu) whose windows write it, the card design ('cardedit'), the guide
-- pickers' editing tools ('guides'), or any CRM user who signed in
-- ('signed': his ordinary work writes it, and a login that has not proved a
-- CRM user writes nothing). Running this again
-- changes nothing. Not here: the version stamps (tVersionNumber,
-- tVersionNumberUpdate), which programs write in the template database,
-- where no CRM user signs in, through the routines of 47_template_rows.sql,
-- and the reminder settings left for a user (tUserTaskSetting), his own rows
-- (96_per_user.sql).
DO $command$
DECLARE
  r record;
  v_design constant text[] := ARRAY['menu:72', 'menu:73', 'menu:74', 'menu:75', 'menu:76', 'menu:153', 'cardedit'];
  v_reports constant text[] := ARRAY['menu:96', 'menu:97'];
  v_mailing constant text[] := ARRAY['menu:52', 'menu:53', 'menu:54', 'menu:90'];
  v_warehouse constant text[] := ARRAY['menu:141', 'menu:161'];
  v_stock constant text[] := ARRAY['menu:161'];
  v_mysql constant text[] := ARRAY['menu:146', 'menu:149'];
  v_projects constant text[] := ARRAY['menu:152'];
  -- Guide values: the pickers' editing panel, the guide editor, the field
  -- and page designers, the work schedules, the projects tree, the 1C
  -- transfer.
  v_guides constant text[] := ARRAY['guides', 'menu:72', 'menu:73', 'menu:74', 'menu:75', 'menu:76', 'menu:148',
                                    'menu:152', 'menu:153', 'menu:164', 'cardedit'];
  v_signed constant text[] := ARRAY['signed'];
  v_admin constant text[] := ARRAY[]::text[];
  v_spec jsonb;
BEGIN
  -- Afresh: a table taken off the list keeps no rule.
  FOR r IN SELECT t.tgrelid::regclass AS t, t.tgname FROM pg_trigger t
            WHERE t.tgname LIKE 'tarvix\_command\_right\_%' AND NOT t.tgisinternal LOOP
    EXECUTE format('DROP TRIGGER %I ON %s', r.tgname, r.t);
  END LOOP;
  FOR r IN SELECT * FROM (VALUES
      -- Nothing of the client writes them: administrators only.
      ('adv_guide_group', v_admin), ('adv_guide_ifing', v_admin), ('adv_guide_links', v_admin),
      ('filters_ifing', v_admin), ('filters_operation', v_admin), ('filters_paramtype', v_admin),
      ('infotable', v_admin), ('pagefield_autocalcoper', v_admin), ('projects_file', v_admin),
      ('projects_file_payment', v_admin), ('projects_file_stage', v_admin), ('projects_unique_field', v_admin),
      ('projectsbasecurrency', v_admin), ('report_name', v_admin), ('taskpostrone', v_admin),
      ('historychangetexttype', v_admin), ('constants', v_admin),
      ('warehousefieldmaxnumber', v_admin),
      -- The structure of fields, pages and guides.
      ('field_type', ARRAY['menu:72', 'menu:75', 'menu:76']),
      ('field_appearname', ARRAY['menu:73', 'menu:74', 'menu:153']),
      -- The e-mail field ("Назначить почтовое поле", also opened by the mail
      -- set-up wizard).
      ('post_field', ARRAY['menu:66']),
      ('fields_check', ARRAY['menu:122']),
      ('pagefield', v_design), ('pagefield_autocalc', v_design),
      ('multiguidesheduler', ARRAY['guides', 'menu:72', 'menu:148', 'menu:153']),
      ('multiguide_letter', v_guides),
      ('guideuniq', ARRAY['menu:128']),
      ('linkgridguide', ARRAY['cardedit']), ('contacts_additionalinfodesign', ARRAY['cardedit']),
      ('contacts_lincs_tree', ARRAY['menu:47']),
      -- Reports, blanks and their menu.
      ('advreport', v_reports), ('advparsql', v_reports), ('advreportfieldcheck', v_reports),
      ('advreporttable', v_reports), ('advtable1', v_reports), ('advtable2', v_reports),
      ('advtablefield', v_reports),
      ('menu_item', ARRAY['menu:96', 'menu:97', 'menu:140']),
      ('report_blanks', ARRAY['menu:58', 'menu:93', 'menu:95']),
      ('report_blanks_tree', ARRAY['menu:58', 'menu:93', 'menu:95']),
      ('pagereportwizard', ARRAY['menu:155']),
      -- Modules, each behind its menu item.
      ('nguide', v_warehouse), ('nguidebmp', v_warehouse), ('warehouseconst', v_warehouse),
      ('warehousefield', v_warehouse), ('warehousedateall', v_warehouse),
      ('mysqlcolumn', v_mysql), ('mysqlhintjourn', v_mysql), ('mysqlhintuser', v_mysql), ('mysqlid', v_mysql),
      ('mysqlkeylink', v_mysql), ('mysqlsettings', v_mysql),
      ('1c_code', ARRAY['menu:164']), ('1c_fields', ARRAY['menu:164']), ('1c_table', ARRAY['menu:164']),
      ('1c_tree', ARRAY['menu:164']),
      ('projects_autocalc', v_projects), ('projects_const', v_projects), ('projects_fields', v_projects),
      ('projects_payment', v_projects), ('projects_set', v_projects), ('projects_stage', v_projects),
      ('projects_summary_itog', v_projects), ('projects_summary_type', v_projects),
      ('projectscurrencylog', v_projects),
      ('sheduler_filrers', v_mailing), ('sheduler_user', v_mailing),
      ('sheduler_task', v_mailing), ('sheduler_image', v_mailing),
      -- The record of a spreadsheet import with field creation.
      ('timportrun', ARRAY['menu:70']),
      -- The HTML card's picture store, behind the card's SQL right.
      ('browser_image', ARRAY['sqlright']),
      -- Exchange rates: the currency guide and the start-up's download
      -- (shown with its menu item), the projects' currency picker.
      ('currency', ARRAY['menu:156']), ('currencycodename', ARRAY['menu:156', 'menu:152']),
      -- Every signed-in user's ordinary work: the start-up and closing of
      -- the program, chat presence, mail, mailings sent from any program,
      -- filters, searches, reminders, the workflow's states and tasks, report
      -- results, guide values. The row rules of 96_users_own_work.sql,
      -- 97_shared_work_rows.sql and their neighbours limit each further.
      ('advtable3', v_signed), ('advreport_additional', v_signed), ('advreport_template', v_signed),
      ('advreport_templatejourn', v_signed), ('advreportcolumnsvisible', v_signed),
      ('currenttalkuser', v_signed), ('talk_user', v_signed), ('filesattr', v_signed),
      ('filters', v_signed), ('filters_name', v_signed), ('filters_step', v_signed),
      ('guidetask', v_signed), ('historycontacts_date', v_signed),
      ('jopostcontacts', v_signed), ('jopostfiltersession', v_signed), ('jopostserver', v_signed),
      ('outbox', v_signed), ('post_attachment', v_signed), ('post_client', v_signed),
      ('post_draft_path', v_signed), ('post_signature_image', v_signed),
      ('standartfind', v_signed), ('tfieldsfortask', v_signed), ('tuserstat', v_signed),
      ('usertasklistfield', v_signed), ('listcondition', v_signed), ('taskcondition', v_signed)
    ) v(t, rights) LOOP
    CONTINUE WHEN to_regclass(quote_ident(r.t)) IS NULL;
    PERFORM tarvix_command_right_table(to_regclass(quote_ident(r.t)), r.rights);
  END LOOP;

  -- Row rules of shared tables whose columns different commands write
  -- (tarvix_design_change_check):
  --   multiguide  the values of guides: the strict-accounting mark is set by
  --               whoever applies a value; the rest is the guide editors'
  --               (v_guides). The pickers' keeping in step with a source
  --               guide and with the users runs in GuideSync and
  --               UsersGuideSync.
  --   pop3_byte   the company's POP3 check: the mailbox size every harvest
  --               writes, the period of the mail-client window ("Почтовая
  --               программа"); any program adds the row when there is none
  --   sch         the module switches: the window "Дополнительно" writes
  --               them through spSaveBottomPanel; any program adds the row,
  --               every module off, when there is none
  FOR r IN SELECT * FROM (VALUES
      ('multiguide', jsonb_build_object(
         'checkuniq', ARRAY['signed'], 'value', v_guides, 'id_parent', v_guides, 'typename', v_guides,
         'fieldname', v_guides, 'pagespravname', v_guides, 'strcolor', v_guides, 'flagdelete', v_guides,
         '+', v_guides, '-', v_guides)),
      ('orders', jsonb_build_object('date_begin', v_signed, 'date_end', v_signed, 'name', ARRAY['menu:82'],
                                    'comment', ARRAY['menu:82'], '+', ARRAY['menu:81'])),
      ('orderpositions', jsonb_build_object('+', ARRAY['menu:81'])),
      ('pop3_byte', '{"bytepop3": ["signed"], "checkpop3": ["menu:68"], "minpop3": ["menu:68"], "first": {}}'::jsonb),
      ('sch', '{"first": {"checkedsch": 0, "checkedadv": 0, "checkedproject": 0, "checkedtree": 0}}'::jsonb)
    ) v(t, spec) LOOP
    CONTINUE WHEN to_regclass(quote_ident(r.t)) IS NULL;
    EXECUTE format('DROP TRIGGER IF EXISTS tarvix_design_change ON %I', r.t);
    EXECUTE format('CREATE TRIGGER tarvix_design_change BEFORE INSERT OR UPDATE OR DELETE ON %I '
                   'FOR EACH ROW EXECUTE FUNCTION tarvix_design_change_check(%L)', r.t, r.spec::text);
  END LOOP;
  -- Mailing schedules: every column is the mailing windows'; the mailing
  -- timer of any program marks the run of a due schedule (LastRun). Whose
  -- rows a user writes: tarvix_schedule_rows_check.
  IF to_regclass('sheduler') IS NOT NULL THEN
    SELECT jsonb_object_agg(a.attname, CASE WHEN a.attname = 'lastrun' THEN to_jsonb(v_signed) ELSE to_jsonb(v_mailing) END)
           || jsonb_build_object('+', v_mailing, '-', v_mailing)
      INTO v_spec
      FROM pg_attribute a WHERE a.attrelid = 'sheduler'::regclass AND a.attnum > 0 AND NOT a.attisdropped;
    DROP TRIGGER IF EXISTS tarvix_design_change ON sheduler;
    EXECUTE format('CREATE TRIGGER tarvix_design_change BEFORE INSERT OR UPDATE OR DELETE ON sheduler '
                   'FOR EACH ROW EXECUTE FUNCTION tarvix_design_change_check(%L)', v_spec::text);
  END IF;

  -- Stock and orders, each change behind the menu item whose window makes
  -- it:
  --   nwarehouse         stock operations: recorded, changed in place and
  --                      marked deleted from the window "Склад" (menu 161)
  --                      and its stock card; nobody removes a row
  --   nwarehousereserve  reservations: the reserve windows of "Склад"; the
  --                      entry's author is the session's CRM user
  --                      (46_tarvix_row_authors.sql) and the reserve never
  --                      exceeds what is on hand (46_tarvix_reserve_limit.sql)
  --   orders             made by "Новый заказ" (menu 81); name and comment
  --                      changed by "Список заказов" (menu 82); the dates set
  --                      on the card's orders tab, open to whoever sees the
  --                      contact; the sum and the customer never change, and
  --                      nobody removes an order
  --   orderpositions     made with their order by "Новый заказ"; never changed
  FOR r IN SELECT * FROM (VALUES ('nwarehouse'), ('nwarehousereserve')) v(t) LOOP
    CONTINUE WHEN to_regclass(quote_ident(r.t)) IS NULL;
    SELECT jsonb_object_agg(a.attname, to_jsonb(v_stock)) || jsonb_build_object('+', v_stock)
      INTO v_spec
      FROM pg_attribute a WHERE a.attrelid = to_regclass(quote_ident(r.t)) AND a.attnum > 0 AND NOT a.attisdropped;
    EXECUTE format('DROP TRIGGER IF EXISTS tarvix_design_change ON %I', r.t);
    EXECUTE format('CREATE TRIGGER tarvix_design_change BEFORE INSERT OR UPDATE OR DELETE ON %I '
                   'FOR EACH ROW EXECUTE FUNCTION tarvix_design_change_check(%L)', r.t, v_spec::text);
  END LOOP;

  -- The main menu: the start-up keeps the captions of the items the user
  -- sees in step with the program; the rest is the menu-rights window's.
  IF to_regclass('tmenu') IS NOT NULL THEN
    DROP TRIGGER IF EXISTS tarvix_design_change ON tmenu;
    CREATE TRIGGER tarvix_design_change BEFORE INSERT OR UPDATE OR DELETE ON tmenu
      FOR EACH ROW EXECUTE FUNCTION tarvix_design_change_check('{"rusname": ["signed"]}');
  END IF;
END
$command$;
