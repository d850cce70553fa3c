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
--                                                          (read marks are per user)
--     mysqlcheck                                           the schedule of the unattended import
--     advreportparametervalue                              last values typed into a report
--     tusertasksetting                                     reminder settings an administrator left
--                                                          for him (copying a user's setup), taken
--                                                          at his next start
--   (constants_sending, constants_pop3 and constants_smtp, which hold
--   passwords, are kept to their owner with the other rights)
--
--   kept to the user they are for and their author
--     usertask                                             a reminder is seen and changed by the
--                                                          user it is for (id_user) and by its
--                                                          author (id_author, set from the session);
--                                                          it may be written for any colleague. The
--                                                          reminder journal of another user
--                                                          (UserMicroVisible), the hand-over and its
--                                                          return (menu items 127, 126) and
--                                                          administrators reach every user's
--
--   read by all, written by their own user
--     post_check                                           the mail check measures from the latest
--                                                          date of all users; each writes his own
--
--   shared: rows of one user that others read or write by design
--     tree, historycontacts, historycontacts_date,
--     historychangetexttype, contact_responsible, projects,
--     projects_stage, projects_payment, projects_set,
--     projectscurrencylog, nwarehousereserve,
--     android_nwarehousehistory, warehousedateall,
--     tuserwhomcreatewebcard                               the user is the author of shared data
--     journal_task, shadowing_*, info_usertask,
--     tremovemanager, log_constants_sending                journals, read by all; their authors
--                                                          come from the session
--     filters, filters_name                                a scheduled mailing runs its filter
--                                                          from any colleague's program
--     advreport, advreport_templatejourn                   reports are run by every role allowed
--                                                          to; their journal lists every user
--     post_pop3, post_pop3_attachment, post_pop3_to        the mail store is shared by all users of
--                                                          the company; a letter from or to a
--                                                          contact hidden by the folder rights (and
--                                                          no contact the user sees) is read only
--                                                          by the user who stored it; a letter's
--                                                          text, sender, subject and parts change,
--                                                          never whose it is, its addressee, date,
--                                                          file or kind
--     post_database                                        harvested letters are shared too; each
--                                                          is a contact's, under the folder rights
--     outbox, outbox_history, post_client, jopostserver,
--     jopostcontacts                                       mailings of the company and the mail
--                                                          client of each user's harvest
--     sheduler_user                                        mailings go out from any program
--     sheduler                                             the same; each written by its own
--                                                          user, the run of a due one marked by
--                                                          whichever program sends it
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
                           'advreportparametervalue', 'tusertasksetting'] LOOP
    CONTINUE WHEN to_regclass(t) IS NULL
               OR NOT EXISTS (SELECT 1 FROM pg_attribute a WHERE a.attrelid = to_regclass(t) AND a.attname = 'id_user'
                                AND NOT a.attisdropped);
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

-- The letters of contacts that the CRM user of this connection reads while
-- folders are closed to him and the index of addresses shows him none (the
-- e-mail field is hidden from him: tarvix_mail_letters_rule 2), for the
-- mail store's row rule to look up by the letter's number: each of its
-- addresses belongs to no contact, or to some contact he sees (one in no
-- folder, or with a link into a folder not closed to him). It compares the
-- addresses with the owner's rights, the index's and the links' rows
-- together, with no routine called per letter: the rule hashes its numbers
-- once for a statement, or looks a letter up through its key. Only the
-- letters' numbers leave it, and only those of letters he reads anyway (in
-- any other case it is empty), so that reading it himself tells him nothing
-- new. A security barrier: a condition of his own on the
-- numbers runs only on the numbers it gives. Read only: the user role may
-- not write through it.
DO $letters_read$
BEGIN
  IF to_regclass('post_pop3') IS NULL OR to_regclass('contact_mail_address') IS NULL
     OR to_regclass('linkstreecontacts') IS NULL THEN
    RETURN;
  END IF;
  CREATE OR REPLACE VIEW tarvix_mail_letters_read WITH (security_barrier) AS
    SELECT p.id FROM post_pop3 p
     WHERE (SELECT tarvix_mail_letters_rule()) = 2
       AND (NOT p.from_contact
            OR NOT EXISTS (SELECT 1 FROM contact_mail_address m WHERE m.address = p.from_key)
            OR EXISTS (SELECT 1 FROM contact_mail_address m
                        WHERE m.address = p.from_key
                          AND (NOT EXISTS (SELECT 1 FROM linksTreeContacts l WHERE l.id_contacts = m.id_contacts)
                               OR EXISTS (SELECT 1 FROM linksTreeContacts l
                                           WHERE l.id_contacts = m.id_contacts
                                             AND NOT coalesce(l.id_tree = ANY ((SELECT tarvix_denied_folders())::integer[]), false)))))
       AND (NOT p.to_contact
            OR NOT EXISTS (SELECT 1 FROM contact_mail_address m WHERE m.address = p.to_key)
            OR EXISTS (SELECT 1 FROM contact_mail_address m
                        WHERE m.address = p.to_key
                          AND (NOT EXISTS (SELECT 1 FROM linksTreeContacts l WHERE l.id_contacts = m.id_contacts)
                               OR EXISTS (SELECT 1 FROM linksTreeContacts l
                                           WHERE l.id_contacts = m.id_contacts
                                             AND NOT coalesce(l.id_tree = ANY ((SELECT tarvix_denied_folders())::integer[]), false)))));
  ALTER VIEW tarvix_mail_letters_read OWNER TO tarvix_owner;
  REVOKE ALL ON tarvix_mail_letters_read FROM PUBLIC, tarvix_user;
  GRANT SELECT ON tarvix_mail_letters_read TO tarvix_user;
END
$letters_read$;

DO $shared$
DECLARE
  r record;
  v_cols text;
BEGIN
  -- Reminders: the user they are for, their author, and who may take any
  -- user's; written for anyone. Their author comes from the session.
  IF EXISTS (SELECT 1 FROM pg_attribute a WHERE a.attrelid = to_regclass('usertask') AND a.attname = 'id_author'
                AND NOT a.attisdropped) THEN
    ALTER TABLE usertask ENABLE ROW LEVEL SECURITY;
    FOR r IN SELECT p.polname FROM pg_policy p
              WHERE p.polrelid = 'usertask'::regclass AND p.polname IN ('tarvix_rows', 'tarvix_own') LOOP
      EXECUTE format('DROP POLICY %I ON usertask', r.polname);
    END LOOP;
    CREATE POLICY tarvix_own ON usertask FOR ALL TO tarvix_user
      USING (id_user = (SELECT CurrentCrmUser()) OR id_author = (SELECT CurrentCrmUser())
             OR (SELECT tarvix_others_reminders()))
      WITH CHECK (true);
    DROP TRIGGER IF EXISTS tarvix_reminder_author ON usertask;
    CREATE TRIGGER tarvix_reminder_author BEFORE INSERT OR UPDATE ON usertask
      FOR EACH ROW EXECUTE FUNCTION tarvix_journal_author('id_author');
  END IF;

  -- The last mail check dates: read by all, each writes his own.
  IF to_regclass('post_check') IS NOT NULL THEN
    ALTER TABLE post_check ENABLE ROW LEVEL SECURITY;
    FOR r IN SELECT p.polname FROM pg_policy p WHERE p.polrelid = 'post_check'::regclass
                AND p.polname IN ('tarvix_rows', 'tarvix_read', 'tarvix_add', 'tarvix_change', 'tarvix_remove') LOOP
      EXECUTE format('DROP POLICY %I ON post_check', r.polname);
    END LOOP;
    CREATE POLICY tarvix_read ON post_check FOR SELECT TO tarvix_user USING (true);
    CREATE POLICY tarvix_add ON post_check FOR INSERT TO tarvix_user
      WITH CHECK (id_user = (SELECT CurrentCrmUser()) OR (SELECT CrmAdministrator()));
    CREATE POLICY tarvix_change ON post_check FOR UPDATE TO tarvix_user
      USING (id_user = (SELECT CurrentCrmUser()) OR (SELECT CrmAdministrator()))
      WITH CHECK (id_user = (SELECT CurrentCrmUser()) OR (SELECT CrmAdministrator()));
    CREATE POLICY tarvix_remove ON post_check FOR DELETE TO tarvix_user
      USING (id_user = (SELECT CurrentCrmUser()) OR (SELECT CrmAdministrator()));
  END IF;

  -- The mail store: the letters of hidden contacts are not read, changed or
  -- removed, nor their attachments and further recipients, except by the
  -- user who stored them (his mailbox, his sent letters), nor a letter of
  -- no contact (the letter's from_contact, to_contact tell it). How the
  -- others' letters are told is decided once for the statement
  -- (tarvix_mail_letters_rule), and only when a letter of a contact comes,
  -- so that the rule is one step to plan and to run: with no folder closed
  -- to him every letter shows. Else an address that no contact has or that a
  -- contact he sees has shows the letter at once. An address of contacts,
  -- none of whom he sees, hides it at once while he may read the e-mail
  -- field: the index of addresses then shows him every address of a contact
  -- he sees, so the lookup has already found that none of its contacts is
  -- one. While the field is hidden from him (and the index shows him no
  -- address) such a letter is looked up by its number among the letters he
  -- reads (tarvix_mail_letters_read), which compares the addresses with the
  -- owner's rights: the planner makes their numbers once and hashes them for
  -- a statement that reads many letters, and looks up the letter at hand for
  -- one that reads a few. Letters enter through INSERT_POST_POP3, which sees
  -- every letter to keep each one once.
  FOR r IN SELECT to_regclass(v.t) AS t, v.cond
             FROM (VALUES ('post_pop3', 'id_user = (SELECT CurrentCrmUser()) OR NOT (from_contact OR to_contact) '
                                        'OR CASE (SELECT tarvix_mail_letters_rule()) '
                                        'WHEN 1 THEN (NOT from_contact OR EXISTS (SELECT 1 FROM contact_mail_address m WHERE m.address = post_pop3.from_key)) '
                                        '        AND (NOT to_contact OR EXISTS (SELECT 1 FROM contact_mail_address m WHERE m.address = post_pop3.to_key)) '
                                        'WHEN 2 THEN EXISTS (SELECT 1 FROM tarvix_mail_letters_read v WHERE v.id = post_pop3.id) '
                                        'ELSE true END'),
                          ('post_pop3_attachment', 'id_postdatabase IS NULL OR EXISTS (SELECT 1 FROM post_pop3 p WHERE p.id = id_postdatabase)'),
                          ('post_pop3_to', 'id_post IS NULL OR EXISTS (SELECT 1 FROM post_pop3 p WHERE p.id = id_post)')) v(t, cond)
            WHERE to_regclass(v.t) IS NOT NULL LOOP
    EXECUTE format('ALTER TABLE %s ENABLE ROW LEVEL SECURITY', r.t);
    EXECUTE format('DROP POLICY IF EXISTS tarvix_rows ON %s', r.t);
    EXECUTE format('DROP POLICY IF EXISTS tarvix_contacts_mail ON %s', r.t);
    EXECUTE format('CREATE POLICY tarvix_rows ON %s FOR ALL TO tarvix_user USING (true)', r.t);
    EXECUTE format('CREATE POLICY tarvix_contacts_mail ON %s AS RESTRICTIVE FOR ALL TO tarvix_user USING (%s)',
                   r.t, r.cond);
  END LOOP;
  -- Shared rows that the windows change only in part: the columns below
  -- are all the user role changes of them.
  --   post_pop3            the mail windows: a letter's parsed text, sender,
  --                        subject, character set and parts, the unsorted
  --                        list's mark and a Message-ID found again; whose it
  --                        is (which decides who reads it), its addressee,
  --                        date, file and kind stay as it was stored
  --   contact_responsible  the workflow and the hand-over: the responsible
  --                        user, the stage, its dates and the mark; whose
  --                        contact it is, who made it and when stay
  FOR r IN SELECT to_regclass(v.t) AS t, v.cols
             FROM (VALUES ('post_pop3', ARRAY['body', 'title', 'charset', 'bitmultipart', 'from', 'subject',
                                              'bitseparate', 'messageid']),
                          ('contact_responsible', ARRAY['id_user', 'id_taskcondition', 'date_begin', 'date_end',
                                                        'flag_delete'])) v(t, cols)
            WHERE to_regclass(v.t) IS NOT NULL LOOP
    EXECUTE format('REVOKE UPDATE ON %s FROM tarvix_user', r.t);
    SELECT string_agg(quote_ident(a.attname), ', ' ORDER BY a.attnum) INTO v_cols
      FROM pg_attribute a
     WHERE a.attrelid = r.t AND a.attnum > 0 AND NOT a.attisdropped AND a.attname = ANY (r.cols);
    IF v_cols IS NOT NULL THEN
      EXECUTE format('GRANT UPDATE (%s) ON %s TO tarvix_user', v_cols, r.t);
    END IF;
  END LOOP;
END
$shared$;
