-- Per-user rows: the tables below hold one user's own settings, designs or
-- work rows (column id_user), and a user reaches only his own rows there;
-- a CRM administrator reaches every user's (copying a user's setup, card
-- templates, deleting a user). Members of the owner role are not bound.
--
--   own rows only
--     contacts_design, component_position, position_table  the card design
--     position_forms, pagepositionindex, idcontactswidth,
--     usercountrecordbigtable                              places, tab order, grid layout
--     user_constants, tuserbuttons, tmenuaddingcard,
--     usertaskcreate, fieldnameuniquecontacts              personal switches
--     contactinfoforinsert, contactinfolinkgridforinsert,
--     contactinfomguideforinsert, contactpageinfoforinsert the values of a new contact
--     checkpromfields                                      scratch rows of a field rename
--     post_user, post_user_smtp, post_signature,
--     post_draft, post_pop3_read                           mail settings, drafts, read marks
--     mysqlcheck                                           the schedule of the unattended import
--     advreportparametervalue                              last values typed into a report
--   (constants_sending, constants_pop3 and constants_smtp, which hold
--   passwords, are kept to their owner with the other rights)
--
--   shared: rows of one user that others read or write by design
--     tree, historycontacts, historycontacts_date,
--     historychangetexttype, contact_responsible, projects,
--     projects_stage, projects_payment, projects_set,
--     projectscurrencylog, nwarehousereserve,
--     android_nwarehousehistory, warehousedateall,
--     tuserwhomcreatewebcard                               the user is the author of shared data
--     usertask, journal_task, shadowing_*,
--     log_constants_sending                                reminders are given to colleagues and
--                                                          handed over; journals are read by all
--     filters, filters_name                                a scheduled mailing runs its filter
--                                                          from any colleague's program
--     advreport, advreport_templatejourn                   reports are run by every role allowed
--                                                          to; their journal lists every user
--     outbox, outbox_history, post_database, post_pop3,
--     post_client, post_check, jopostserver,
--     jopostcontacts                                       letters and mailings of the company: a
--                                                          contact's mail shows on his card, the
--                                                          mail check measures from all users' dates
--     sheduler, sheduler_user                              mailings go out from any program
--     talk_user, currenttalkuser                           the chat lists everyone's state
--     field_appearname, tfieldsfortask                     a removed field is reset for every user
--     mysqlhintuser, mysqlhintjourn                        import notices for every user
--   rights and accounts (tuser, tuserclient, tuserrole, sqlright,
--   tusertimereadonly, tnochecktime, tsessionuser) are kept with the other
--   rights. Contacts' rows of every table are also under the folder rights.
DO $own$
DECLARE
  t text;
  r record;
BEGIN
  FOREACH t IN ARRAY ARRAY['contacts_design', 'component_position', 'position_table', 'position_forms',
                           'pagepositionindex', 'idcontactswidth', 'usercountrecordbigtable', 'user_constants',
                           'tuserbuttons', 'tmenuaddingcard', 'usertaskcreate', 'fieldnameuniquecontacts',
                           'contactinfoforinsert', 'contactinfolinkgridforinsert', 'contactinfomguideforinsert',
                           'contactpageinfoforinsert', 'checkpromfields', 'post_user', 'post_user_smtp',
                           'post_signature', 'post_draft', 'post_pop3_read', 'mysqlcheck',
                           'advreportparametervalue'] LOOP
    CONTINUE WHEN to_regclass(t) IS NULL;
    EXECUTE format('ALTER TABLE %I ENABLE ROW LEVEL SECURITY', t);
    FOR r IN SELECT p.polname FROM pg_policy p
              WHERE p.polrelid = to_regclass(t) AND p.polname IN ('tarvix_rows', 'tarvix_own') LOOP
      EXECUTE format('DROP POLICY %I ON %I', r.polname, t);
    END LOOP;
    EXECUTE format('CREATE POLICY tarvix_own ON %I FOR ALL TO tarvix_user '
                   'USING (id_user = (SELECT CurrentCrmUser()) OR (SELECT CrmAdministrator())) '
                   'WITH CHECK (id_user = (SELECT CurrentCrmUser()) OR (SELECT CrmAdministrator()))', t);
  END LOOP;
END
$own$;
