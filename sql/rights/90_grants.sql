-- Who may do what in this database. Every object belongs to tarvix_owner;
-- tarvix_user (the logins of ordinary users) may read and write the data the
-- client works with and run the routines, with these exceptions:
--   secrets       tSecret, tSessionUser, tSignInAttempt, tSignInTicket:
--                 nothing (owner-rights functions only)
--   accounts      tUser, tUserClient: read every column but the password;
--                 tUser.changeUser of the user's own row may be cleared
--   rights        roles, memberships, menu, column, page, report, folder and
--                 further rights, event scripts: read only, but for the rows
--                 the client's start-up adds with their defaults
--   design stamp  read only (its triggers write it with the owner's rights)
--   project cell changes  read only (kept by the project tables' triggers)
--   journals      read only: rows are added through JournalWrite and
--                 JournInfoTaskUser, which name the connection's CRM user;
--                 the mail-settings journal holds passwords and is not read
--   mail settings a user reaches only his own rows, and reads no password
--                 column of them (MailPassword hands his own to his program)
-- Structure changes (new contact columns, page tables, widened columns) run
-- in routines with the owner's rights. Running this again changes nothing.
DO $rights$
DECLARE
  r record;
  t text;
  cols text;
  journals text[] := ARRAY['shadowing_contacts', 'shadowing_history', 'shadowing_page', 'shadowing_task',
                           'shadowing_taskdate', 'journal_task', 'info_usertask', 'mysqlkeylog'];
  readonly text[] := ARRAY['trole', 'tuserrole', 'tmenurole', 'tcolumnrole', 'tuserpage', 'treportrole',
                           'tadvreportrole', 'tusertree', 'ttreeden', 'troletablepanel', 'trolecardedit',
                           'tusertimereadonly', 'tnochecktime', 'sqlright',
                           'contacts_sqlscript', 'page_sqlscript', 'multiguide_sqlscript', 'tarvix_design_stamp',
                           'projectcellchange'];
  ownmail text[] := ARRAY['constants_sending', 'constants_pop3', 'constants_smtp'];
BEGIN
  -- The schema: the owner creates in it, nobody else does. First, since an
  -- object is given only to a role that may create in its schema, unless a
  -- superuser gives it.
  REVOKE CREATE ON SCHEMA public FROM PUBLIC;
  GRANT USAGE, CREATE ON SCHEMA public TO tarvix_owner;
  GRANT USAGE ON SCHEMA public TO tarvix_user;

  -- Ownership: tables (with their indexes, triggers and identity sequences),
  -- views, other sequences, types and routines of the public schema.
  FOR r IN SELECT c.oid::regclass AS obj, c.relkind FROM pg_class c
            WHERE c.relnamespace = 'public'::regnamespace AND c.relkind IN ('r', 'p', 'v', 'm', 'f')
              AND c.relowner <> 'tarvix_owner'::regrole
              AND NOT EXISTS (SELECT 1 FROM pg_depend d WHERE d.classid = 'pg_class'::regclass
                                AND d.objid = c.oid AND d.deptype = 'e') LOOP
    EXECUTE format('ALTER %s %s OWNER TO tarvix_owner',
                   CASE r.relkind WHEN 'v' THEN 'VIEW' WHEN 'm' THEN 'MATERIALIZED VIEW'
                                  WHEN 'f' THEN 'FOREIGN TABLE' ELSE 'TABLE' END, r.obj);
  END LOOP;
  FOR r IN SELECT c.oid::regclass AS obj FROM pg_class c
            WHERE c.relnamespace = 'public'::regnamespace AND c.relkind = 'S'
              AND c.relowner <> 'tarvix_owner'::regrole
              AND NOT EXISTS (SELECT 1 FROM pg_depend d WHERE d.classid = 'pg_class'::regclass
                                AND d.objid = c.oid AND d.deptype IN ('a', 'i', 'e')) LOOP
    EXECUTE format('ALTER SEQUENCE %s OWNER TO tarvix_owner', r.obj);
  END LOOP;
  FOR r IN SELECT ty.oid::regtype AS obj FROM pg_type ty
            WHERE ty.typnamespace = 'public'::regnamespace AND ty.typowner <> 'tarvix_owner'::regrole
              AND (ty.typtype IN ('d', 'e', 'r', 'm')
                   OR (ty.typtype = 'c' AND (SELECT c.relkind FROM pg_class c WHERE c.oid = ty.typrelid) = 'c'))
              AND NOT EXISTS (SELECT 1 FROM pg_depend d WHERE d.classid = 'pg_type'::regclass
                                AND d.objid = ty.oid AND d.deptype = 'e') LOOP
    EXECUTE format('ALTER TYPE %s OWNER TO tarvix_owner', r.obj);
  END LOOP;
  FOR r IN SELECT p.oid::regprocedure AS obj, p.prokind FROM pg_proc p
            WHERE p.pronamespace = 'public'::regnamespace AND p.proowner <> 'tarvix_owner'::regrole
              AND NOT EXISTS (SELECT 1 FROM pg_depend d WHERE d.classid = 'pg_proc'::regclass
                                AND d.objid = p.oid AND d.deptype = 'e') LOOP
    EXECUTE format('ALTER %s %s OWNER TO tarvix_owner',
                   CASE r.prokind WHEN 'a' THEN 'AGGREGATE' WHEN 'p' THEN 'PROCEDURE' ELSE 'FUNCTION' END, r.obj);
  END LOOP;

  -- The general rights, set afresh.
  REVOKE ALL ON ALL TABLES IN SCHEMA public FROM PUBLIC, tarvix_user;
  REVOKE ALL ON ALL SEQUENCES IN SCHEMA public FROM PUBLIC, tarvix_user;
  GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA public TO tarvix_user;
  -- Sequences are read and drawn from, never set (SequenceAdvance moves one
  -- forward after rows written with numbers of their own).
  GRANT USAGE, SELECT ON ALL SEQUENCES IN SCHEMA public TO tarvix_user;
  -- Routines of an extension keep the rights the extension gave them.
  FOR r IN SELECT p.oid::regprocedure AS obj FROM pg_proc p
            WHERE p.pronamespace = 'public'::regnamespace
              AND NOT EXISTS (SELECT 1 FROM pg_depend d WHERE d.classid = 'pg_proc'::regclass
                                AND d.objid = p.oid AND d.deptype = 'e') LOOP
    EXECUTE format('REVOKE ALL ON ROUTINE %s FROM PUBLIC, tarvix_user', r.obj);
    EXECUTE format('GRANT EXECUTE ON ROUTINE %s TO tarvix_user', r.obj);
  END LOOP;
  -- What the owner creates later (page tables, contact columns' tables,
  -- routines of a later upgrade) gets the same.
  ALTER DEFAULT PRIVILEGES FOR ROLE tarvix_owner REVOKE EXECUTE ON FUNCTIONS FROM PUBLIC;
  ALTER DEFAULT PRIVILEGES FOR ROLE tarvix_owner IN SCHEMA public
    GRANT SELECT, INSERT, UPDATE, DELETE ON TABLES TO tarvix_user;
  ALTER DEFAULT PRIVILEGES FOR ROLE tarvix_owner IN SCHEMA public
    REVOKE UPDATE ON SEQUENCES FROM tarvix_user;
  ALTER DEFAULT PRIVILEGES FOR ROLE tarvix_owner IN SCHEMA public
    GRANT USAGE, SELECT ON SEQUENCES TO tarvix_user;
  ALTER DEFAULT PRIVILEGES FOR ROLE tarvix_owner IN SCHEMA public
    GRANT EXECUTE ON FUNCTIONS TO tarvix_user;

  -- Secrets.
  REVOKE ALL ON tSecret, tSessionUser, tSignInAttempt, tSignInTicket FROM tarvix_user;
  REVOKE ALL ON SEQUENCE tsigninticket_id_seq FROM tarvix_user;
  -- Digests of passwords are given by no routine to the user role; the
  -- index of contacts' mail addresses, the letters' flags of it, the design
  -- stamp, the project cells' last writers and the reserve limit are kept
  -- by their triggers only; the lists of the contacts and letters hidden from a user serve the
  -- routines with the owner's rights only (the row rules ask for one row at
  -- a time); a field is deleted without a right check only by the routines
  -- that checked theirs.
  FOR r IN SELECT p.oid::regprocedure AS obj FROM pg_proc p
            WHERE p.pronamespace = 'public'::regnamespace AND p.proname IN ('uspgetproductcode', 'sppwd2',
                                                                        'contactmailaddressrefill', 'contactmailaddresssync', 'contactmailaddressfolders',
                                                                        'carddesignstampbump', 'projectcellchangenote',
                                                                        'tarvix_hidden_contacts', 'tarvix_hidden_letters',
                                                                        'tarvix_mail_address_known', 'lettercontactlinksrow',
                                                                        'lettercontactlinkssync', 'tarvix_delete_contact_field',
                                                                        'tarvix_reserve_limit_check', 'tarvix_stock_reserve_check',
                                                                        'tarvix_reserve_limit_position',
                                                                        'tarvix_reserve_position_name') LOOP
    EXECUTE format('REVOKE EXECUTE ON FUNCTION %s FROM tarvix_user', r.obj);
  END LOOP;

  -- Accounts: every column but the password.
  FOREACH t IN ARRAY ARRAY['tuser', 'tuserclient'] LOOP
    CONTINUE WHEN to_regclass(t) IS NULL;
    EXECUTE format('REVOKE ALL ON %I FROM tarvix_user', t);
    SELECT string_agg(quote_ident(a.attname), ', ' ORDER BY a.attnum) INTO cols
      FROM pg_attribute a
     WHERE a.attrelid = to_regclass(t) AND a.attnum > 0 AND NOT a.attisdropped AND a.attname <> 'password';
    EXECUTE format('GRANT SELECT (%s) ON %I TO tarvix_user', cols, t);
  END LOOP;
  -- Mail accounts: every column but the password, which the user's own
  -- program takes through MailPassword and SELECT_SENDING; he writes it.
  FOREACH t IN ARRAY ownmail LOOP
    CONTINUE WHEN to_regclass(t) IS NULL;
    EXECUTE format('REVOKE SELECT ON %I FROM tarvix_user', t);
    SELECT string_agg(quote_ident(a.attname), ', ' ORDER BY a.attnum) INTO cols
      FROM pg_attribute a
     WHERE a.attrelid = to_regclass(t) AND a.attnum > 0 AND NOT a.attisdropped AND a.attname <> 'password';
    EXECUTE format('GRANT SELECT (%s) ON %I TO tarvix_user', cols, t);
  END LOOP;
  -- A user clears his own forced-change flag after changing his password.
  GRANT UPDATE (changeUser) ON tUser TO tarvix_user;

  -- Rights and event scripts: read only.
  FOREACH t IN ARRAY readonly LOOP
    CONTINUE WHEN to_regclass(t) IS NULL;
    EXECUTE format('REVOKE INSERT, UPDATE, DELETE ON %I FROM tarvix_user', t);
  END LOOP;
  -- ... but for the rows the client's start-up and a new folder add.
  GRANT INSERT ON tMenuRole, tUserTree, tTreeDen, tRoleTablePanel, tRoleCardEdit TO tarvix_user;
  GRANT UPDATE (Den), DELETE ON tTreeDen TO tarvix_user;

  -- Journals.
  FOREACH t IN ARRAY journals LOOP
    CONTINUE WHEN to_regclass(t) IS NULL;
    EXECUTE format('REVOKE INSERT, UPDATE, DELETE ON %I FROM tarvix_user', t);
  END LOOP;
  REVOKE SELECT, INSERT, UPDATE, DELETE ON LOG_CONSTANTS_SENDING FROM tarvix_user;

  -- Row security. Members of the owner role are not bound by it.
  FOREACH t IN ARRAY ARRAY['tuser', 'tmenurole', 'tusertree', 'ttreeden', 'troletablepanel', 'trolecardedit']
                     || ownmail LOOP
    EXECUTE format('ALTER TABLE %I ENABLE ROW LEVEL SECURITY', t);
    FOR r IN SELECT p.polname FROM pg_policy p WHERE p.polrelid = to_regclass(t) LOOP
      EXECUTE format('DROP POLICY %I ON %I', r.polname, t);
    END LOOP;
  END LOOP;
  FOREACH t IN ARRAY ARRAY['tuser', 'tmenurole', 'tusertree', 'ttreeden', 'troletablepanel', 'trolecardedit'] LOOP
    EXECUTE format('CREATE POLICY tarvix_read ON %I FOR SELECT TO tarvix_user USING (true)', t);
  END LOOP;
  CREATE POLICY tarvix_own_flag ON tUser FOR UPDATE TO tarvix_user
    USING (id_user = (SELECT CurrentCrmUser())) WITH CHECK (id_user = (SELECT CurrentCrmUser()));
  -- Role 1 has every menu item anyway.
  CREATE POLICY tarvix_startup ON tMenuRole FOR INSERT TO tarvix_user WITH CHECK (id_role = 1);
  CREATE POLICY tarvix_startup ON tUserTree FOR INSERT TO tarvix_user
    WITH CHECK (tarvix_rights_row_missing('tusertree', id_role));
  CREATE POLICY tarvix_startup ON tRoleTablePanel FOR INSERT TO tarvix_user
    WITH CHECK (tarvix_rights_row_missing('troletablepanel', id_role)
                AND visible = 1 AND ExcelVisible = 1 AND UserMicroVisible = 1
                AND HideGuidesPanel IS NULL AND VisibleUserPage IS NULL AND AddInfoReadOnly IS NULL
                AND AdditionalMenu IS NULL AND PostQuery IS NULL AND InvisiblePay IS NULL AND DeleteCont IS NULL);
  CREATE POLICY tarvix_startup ON tRoleCardEdit FOR INSERT TO tarvix_user
    WITH CHECK (tarvix_rights_row_missing('trolecardedit', id_role) AND Visible = 1);
  -- Folder rights: a closed row for one of the user's own roles (the login's
  -- top-up), any row of role 1, the first rows of a new folder for the
  -- user's own roles (an import's folder opened to its maker) or as they
  -- are on its parent (inherited rights, treeNewNode); role 1's rows
  -- are opened; rows of a deleted folder go. Every other role's rows are
  -- written by the rights window's routine (spSaveTreeRights) only.
  CREATE POLICY tarvix_add ON tTreeDen FOR INSERT TO tarvix_user
    WITH CHECK (id_role = 1
                OR (id_role IN (SELECT ur.id_role FROM tUserRole ur WHERE ur.id_user = (SELECT CurrentCrmUser()))
                    AND ((Den = 0 AND coalesce(ReadOnly, 0) = 0)
                         OR tarvix_rights_row_missing('ttreeden', id_tree)))
                OR tarvix_tree_rights_inherited(id_tree, id_role, Den::integer, ReadOnly::integer));
  CREATE POLICY tarvix_open_admin ON tTreeDen FOR UPDATE TO tarvix_user
    USING (id_role = 1) WITH CHECK (id_role = 1);
  CREATE POLICY tarvix_orphans ON tTreeDen FOR DELETE TO tarvix_user
    USING (NOT EXISTS (SELECT 1 FROM tree f WHERE f.id_tree = tTreeDen.id_tree));
  -- Mail settings: the user's own rows only.
  FOREACH t IN ARRAY ownmail LOOP
    EXECUTE format('CREATE POLICY tarvix_own ON %I FOR ALL TO tarvix_user '
                   'USING (id_user = (SELECT CurrentCrmUser())) WITH CHECK (id_user = (SELECT CurrentCrmUser()))', t);
  END LOOP;
END
$rights$;
