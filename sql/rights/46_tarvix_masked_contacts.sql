-- The contact fields hidden from the CRM user of this connection (Contacts
-- columns, lower case): the fields none of his roles may see (tColumnRole),
-- as the card and the grid leave them out. NULL when nothing is hidden (an
-- administrator, the owner's logins, a user whose roles see every field);
-- every field when the connection has not logged in. The number column is
-- never hidden. PL/pgSQL, so that the statement is planned once per
-- connection: the row rules of one statement call it several times.
CREATE OR REPLACE FUNCTION tarvix_hidden_columns() RETURNS text[]
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_user constant integer := CurrentCrmUser();
BEGIN
  IF CrmAdministrator() THEN
    RETURN NULL;
  END IF;
  RETURN (SELECT array_agg(DISTINCT lower(btrim(f.Field)))
            FROM Field_Name f
           WHERE coalesce(btrim(f.Field), '') <> '' AND lower(btrim(f.Field)) <> 'id_contacts'
             AND NOT EXISTS (SELECT 1 FROM tColumnRole cr JOIN tUserRole ur ON ur.id_role = cr.id_role
                              WHERE cr.id_column = f.id AND ur.id_user = v_user));
END
$$;

-- Whether the contacts' e-mail field (the POST_FIELD column) is hidden from
-- the CRM user of this connection. One call answers what the row rules of
-- the mail store and of the index of addresses ask once per statement, so
-- that each of them costs one step to plan and to run.
CREATE OR REPLACE FUNCTION tarvix_mail_field_hidden() RETURNS boolean
LANGUAGE plpgsql STABLE AS $$
BEGIN
  RETURN coalesce(tarvix_mail_field() = ANY (tarvix_hidden_columns()), false);
END
$$;

-- Ordinary users read and write contacts through the view
-- tarvix_masked.contacts, which the connection finds before the table
-- (its search path starts with tarvix_masked); the table itself is closed
-- to them. The view returns NULL in the columns hidden from the user
-- (tarvix_hidden_columns, one call per statement) and only the rows his
-- folders let him see (the contact tables' row security); its triggers pass
-- inserts, changes and deletes on to the table: a hidden column of a new
-- contact gets its default, and a change of one is refused. The owner's
-- logins use the table.
--
-- Drops the view, so that a column of the table may be dropped or given
-- another type; tarvix_contacts_view_build makes it again.
CREATE OR REPLACE FUNCTION tarvix_contacts_view_drop() RETURNS void
LANGUAGE plpgsql SET search_path = public, pg_temp AS $$
BEGIN
  IF to_regclass('tarvix_masked.contacts') IS NOT NULL THEN
    DROP VIEW tarvix_masked.contacts;
  END IF;
END
$$;

-- (Re)makes the view and its triggers from the table's columns as they are
-- now: their names, types and defaults. Run by the installer, by every
-- routine that adds, drops, renames or widens a contact column, and after
-- any other change of the table's columns (tarvix_contacts_ddl_end).
CREATE OR REPLACE FUNCTION tarvix_contacts_view_build() RETURNS void
LANGUAGE plpgsql SET search_path = public, pg_temp AS $fn$
DECLARE
  r record;
  v_list text := '';      -- the view's columns
  v_cols text := '';      -- the table's columns, for the insert
  v_new text := '';       -- their values from the view's row (a hidden one: its default)
  v_set text := '';       -- the changed columns, for the update
  v_back text := '';      -- the written row as the view shows it
  v_guard text := '';     -- a hidden column changed
  v_defaults text[] := '{}';
  v_check constant text :=
    'IF TG_RELID IS DISTINCT FROM ''tarvix_masked.contacts''::regclass THEN '
    'RAISE EXCEPTION USING ERRCODE = ''42501'', MESSAGE = ''Недостаточно прав.''; END IF;';
  v_def text;
  d text;
BEGIN
  IF to_regclass('public.contacts') IS NULL OR to_regnamespace('tarvix_masked') IS NULL THEN
    RETURN;
  END IF;
  FOR r IN SELECT a.attname AS n, format_type(a.atttypid, a.atttypmod) AS typ, a.attidentity,
                  pg_get_expr(ad.adbin, ad.adrelid) AS def
             FROM pg_attribute a
             LEFT JOIN pg_attrdef ad ON ad.adrelid = a.attrelid AND ad.adnum = a.attnum
            WHERE a.attrelid = 'public.contacts'::regclass AND a.attnum > 0 AND NOT a.attisdropped
              AND a.attgenerated = ''
            ORDER BY a.attnum LOOP
    IF v_list <> '' THEN
      v_list := v_list || ', ';
      v_cols := v_cols || ', ';
      v_new := v_new || ', ';
      v_set := v_set || ', ';
    END IF;
    v_def := CASE WHEN r.attidentity <> '' THEN format('nextval(%L::regclass)', pg_get_serial_sequence('public.contacts', r.n))
                  ELSE r.def END;
    IF r.n = 'id_contacts' THEN
      v_list := v_list || 'c.id_contacts';
      v_new := v_new || 'NEW.id_contacts';
    ELSE
      v_new := v_new || format('CASE WHEN %L = ANY (h) THEN %s ELSE NEW.%I END', r.n, coalesce(v_def, 'NULL'), r.n);
      v_list := v_list || format('CASE WHEN %L = ANY (m.h) THEN NULL::%s ELSE c.%I END AS %I', r.n, r.typ, r.n, r.n);
      v_guard := v_guard || format(' OR (%L = ANY (h) AND NEW.%I IS DISTINCT FROM OLD.%I)', r.n, r.n, r.n);
    END IF;
    v_cols := v_cols || quote_ident(r.n);
    v_set := v_set || format('%1$I = CASE WHEN NEW.%1$I IS DISTINCT FROM OLD.%1$I THEN NEW.%1$I ELSE t.%1$I END', r.n);
    v_back := v_back || format('NEW.%1$I := CASE WHEN %1$L = ANY (h) THEN NULL ELSE w.%1$I END; ', r.n);
    IF v_def IS NOT NULL THEN
      v_defaults := v_defaults || format('ALTER VIEW tarvix_masked.contacts ALTER COLUMN %I SET DEFAULT %s', r.n, v_def);
    END IF;
  END LOOP;

  PERFORM tarvix_contacts_view_drop();
  -- A security barrier: no condition of the reader's sees a row the folder
  -- rights leave out. The hidden fields are read once per statement, in
  -- whatever order the rows are joined.
  EXECUTE 'CREATE VIEW tarvix_masked.contacts WITH (security_barrier) AS SELECT ' || v_list
       || ' FROM public.contacts c CROSS JOIN (SELECT (SELECT tarvix_hidden_columns()) AS h OFFSET 0) m'
       || ' WHERE (SELECT CrmAdministrator()) OR NOT (c.id_contacts IN ('
       -- tarvix_hidden_contacts written out: the view reads the links with
       -- the owner's rights, and the list stays inside the statement. Each
       -- link into a closed folder asks the contact's index for a link
       -- elsewhere (OFFSET 0 keeps that question per link): the list costs
       -- the links of the closed folders, not a pass over every link.
       || 'WITH d AS MATERIALIZED (SELECT tarvix_denied_folders() AS f) '
       || 'SELECT l.id_contacts FROM public.linksTreeContacts l '
       || 'WHERE l.id_tree = ANY ((SELECT d.f FROM d)::integer[]) AND l.id_contacts IS NOT NULL '
       || 'AND NOT EXISTS (SELECT 1 FROM public.linksTreeContacts o WHERE o.id_contacts = l.id_contacts '
       || 'AND NOT coalesce(o.id_tree = ANY ((SELECT d.f FROM d)::integer[]), false) OFFSET 0)))';
  FOREACH d IN ARRAY v_defaults LOOP
    EXECUTE d;
  END LOOP;
  -- What the server names when it refuses to drop or retype a column the
  -- view shows (without the superuser's hooks of tarvix_contacts_ddl_start).
  COMMENT ON VIEW tarvix_masked.contacts IS
    'Contacts as ordinary users see them, made from the columns of public.contacts. To drop or retype a column '
    'of public.contacts by hand: SELECT tarvix_contacts_view_drop(); ALTER TABLE public.contacts ...; '
    'SELECT tarvix_contacts_view_build(); (DeleteColumn drops a contact field with its view at once). '
    'Never DROP ... CASCADE: ordinary users would read no contact until the view is made again.';

  EXECUTE 'CREATE OR REPLACE FUNCTION tarvix_masked.contacts_insert() RETURNS trigger LANGUAGE plpgsql '
       || 'SECURITY DEFINER SET search_path = public, pg_temp AS $t$ DECLARE h text[] := tarvix_hidden_columns(); '
       || 'w public.contacts; BEGIN ' || v_check
       || ' INSERT INTO public.contacts (' || v_cols || ') VALUES (' || v_new || ') RETURNING * INTO w; '
       || v_back || ' RETURN NEW; END $t$';
  EXECUTE 'CREATE OR REPLACE FUNCTION tarvix_masked.contacts_update() RETURNS trigger LANGUAGE plpgsql '
       || 'SECURITY DEFINER SET search_path = public, pg_temp AS $t$ DECLARE h text[] := tarvix_hidden_columns(); '
       || 'w public.contacts; BEGIN ' || v_check
       || ' IF h IS NOT NULL AND (false' || v_guard || ') THEN RAISE EXCEPTION USING ERRCODE = ''42501'','
       || ' MESSAGE = ''Вам запрещено редактирование этого поля.''; END IF;'
       || ' UPDATE public.contacts t SET ' || v_set || ' WHERE t.id_contacts = OLD.id_contacts RETURNING t.* INTO w;'
       || ' IF NOT FOUND THEN RETURN NULL; END IF; ' || v_back || ' RETURN NEW; END $t$';
  EXECUTE 'CREATE OR REPLACE FUNCTION tarvix_masked.contacts_delete() RETURNS trigger LANGUAGE plpgsql '
       || 'SECURITY DEFINER SET search_path = public, pg_temp AS $t$ BEGIN ' || v_check
       || ' DELETE FROM public.contacts t WHERE t.id_contacts = OLD.id_contacts;'
       || ' IF NOT FOUND THEN RETURN NULL; END IF; RETURN OLD; END $t$';
  EXECUTE 'CREATE TRIGGER contacts_insert INSTEAD OF INSERT ON tarvix_masked.contacts '
          'FOR EACH ROW EXECUTE FUNCTION tarvix_masked.contacts_insert()';
  EXECUTE 'CREATE TRIGGER contacts_update INSTEAD OF UPDATE ON tarvix_masked.contacts '
          'FOR EACH ROW EXECUTE FUNCTION tarvix_masked.contacts_update()';
  EXECUTE 'CREATE TRIGGER contacts_delete INSTEAD OF DELETE ON tarvix_masked.contacts '
          'FOR EACH ROW EXECUTE FUNCTION tarvix_masked.contacts_delete()';

  -- Everything belongs to the owner; the user role reads and writes the
  -- view, and cannot run its triggers' routines anywhere else.
  ALTER VIEW tarvix_masked.contacts OWNER TO tarvix_owner;
  ALTER FUNCTION tarvix_masked.contacts_insert() OWNER TO tarvix_owner;
  ALTER FUNCTION tarvix_masked.contacts_update() OWNER TO tarvix_owner;
  ALTER FUNCTION tarvix_masked.contacts_delete() OWNER TO tarvix_owner;
  REVOKE ALL ON FUNCTION tarvix_masked.contacts_insert(), tarvix_masked.contacts_update(),
                         tarvix_masked.contacts_delete() FROM PUBLIC, tarvix_user;
  REVOKE ALL ON tarvix_masked.contacts FROM PUBLIC;
  GRANT SELECT, INSERT, UPDATE, DELETE ON tarvix_masked.contacts TO tarvix_user;
END
$fn$;

-- Direct changes of the table's columns by the owner's logins: a statement
-- that names Contacts and alters a table drops the view first (it would
-- refuse the drop or the new type of a column it shows), and the view is
-- made again when the statement is done. The routines that change contact
-- columns do both themselves.
CREATE OR REPLACE FUNCTION tarvix_contacts_ddl_start() RETURNS event_trigger
LANGUAGE plpgsql SET search_path = public, pg_temp AS $$
BEGIN
  IF current_query() ~* '\mcontacts\M' AND to_regclass('tarvix_masked.contacts') IS NOT NULL
     AND pg_has_role(current_user, 'tarvix_owner', 'MEMBER') THEN
    PERFORM tarvix_contacts_view_drop();
  END IF;
END
$$;

CREATE OR REPLACE FUNCTION tarvix_contacts_ddl_end() RETURNS event_trigger
LANGUAGE plpgsql SET search_path = public, pg_temp AS $$
BEGIN
  IF to_regnamespace('tarvix_masked') IS NOT NULL AND to_regclass('public.contacts') IS NOT NULL
     AND pg_has_role(current_user, 'tarvix_owner', 'MEMBER')
     AND (to_regclass('tarvix_masked.contacts') IS NULL
          OR EXISTS (SELECT 1 FROM pg_event_trigger_ddl_commands() e WHERE e.objid = 'public.contacts'::regclass)) THEN
    PERFORM tarvix_contacts_view_build();
  END IF;
END
$$;
