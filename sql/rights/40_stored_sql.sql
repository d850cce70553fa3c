-- Text that a client runs as SQL or as a script, and who may write it.
--
-- StoredSqlList(): every table and column whose text some client runs, one
-- row each: kind_column / kind_values narrow it to the rows of those kinds
-- (the SQL labels and pictures of a card design), writers names the rights
-- (CrmRightHeld) that may write it; 'own' lets a user write it in his own
-- rows (id_user), where it runs only in his own client. A CRM administrator
-- writes them all.
--
-- A write by anybody else that puts, changes or removes such a text is
-- refused (SQLSTATE 42501) by the trigger tarvix_stored_sql of each table,
-- also inside routines with the owner's rights, since the check asks for the
-- connection's CRM user. Other columns of the same rows stay open to the
-- users the general rights allow. The script tables, read only for the user
-- role in the general rights, are opened again (95_stored_sql_grants.sql):
-- the trigger decides who writes them.
--
-- Where a role other than the administrators may write a kind, what it
-- writes runs, whoever opens it, in a read-only transaction as the user role
-- (tarvix_stored_sql_read_only): the free-SQL reports' functions and the
-- statements of printed blanks (PrintedBlankCells) call it before the stored
-- text, so that a report that an administrator opens cannot change a row, a
-- right or a sequence, nor read what the user role may not. The 1C
-- statement is not SQL of this database: the 1C link runs it in 1C's own
-- query language, which only reads. SQL labels and pictures run only in the
-- client of the user whose card design holds them; a copy of a colleague's
-- card template carries no SQL label's statement (BLANC_MOVE_ELEMENT).
--
-- The conditions of saved filters (FILTERS) and of simple reports
-- (Report_Blanks) are not listed: no client runs their text. The server
-- builds each condition from its parts (SELECT_CONTACTS_IDFILTERS,
-- report_wizard), so users keep writing their own and their colleagues'.
CREATE OR REPLACE FUNCTION StoredSqlList()
RETURNS TABLE (table_name text, column_name text, kind_column text, kind_values text[], writers text[])
LANGUAGE sql IMMUTABLE SET search_path = public, pg_temp AS $$
  VALUES
    -- The HTML card's batch ("Текст запроса").
    ('browser_query', 'sql_query', NULL, NULL, ARRAY['sqlright']),
    -- Event scripts of the card, of page cells and of guides.
    ('contacts_sqlscript', 'sql_script', NULL, NULL, ARRAY['sqlright']),
    ('page_sqlscript', 'sql_script', NULL, NULL, ARRAY['sqlright']),
    ('multiguide_sqlscript', 'sql_script', NULL, NULL, ARRAY['sqlright']),
    ('advancedquery', 'sql_script', NULL, NULL, ARRAY['sqlright']),
    -- SQL labels and SQL pictures of a card design: the label's statement
    -- (SqlLabel) and what the element names (Field).
    ('contacts_design', 'field', 'component', ARRAY['sqllabel', 'sqlimage'], ARRAY['own']),
    ('contacts_design', 'sqllabel', 'component', ARRAY['sqllabel'], ARRAY['own']),
    -- Free-SQL reports (compiled into the report's function).
    ('advtable4', 'sqlvalue', NULL, NULL, ARRAY['menu:96', 'menu:97']),
    -- Printed blanks of pages filled by a statement.
    ('pagereport', 'sqltext', NULL, NULL, ARRAY['menu:155']),
    -- Project event scripts and project filters: administrators only.
    ('projects_event', 'sql_script', NULL, NULL, ARRAY[]::text[]),
    ('projects_filters', 'sql_script', NULL, NULL, ARRAY[]::text[]),
    ('projects_filters', 'sql_script_update', NULL, NULL, ARRAY[]::text[]),
    -- The 1C transfer's statement and its pieces.
    ('1c_query', 'query', NULL, NULL, ARRAY['menu:164']),
    ('1c_preparequery', 'beforefrom', NULL, NULL, ARRAY['menu:164']),
    ('1c_preparequery', 'afterwhere', NULL, NULL, ARRAY['menu:164'])
$$;

CREATE OR REPLACE FUNCTION tarvix_stored_sql_guard() RETURNS trigger
LANGUAGE plpgsql SET search_path = public, pg_temp AS $$
DECLARE
  o jsonb := CASE WHEN TG_OP <> 'INSERT' THEN to_jsonb(OLD) END;
  n jsonb := CASE WHEN TG_OP <> 'DELETE' THEN to_jsonb(NEW) END;
  e record;
  ov text;
  nv text;
  w text;
  allowed boolean;
BEGIN
  IF CrmAdministrator() THEN
    RETURN CASE WHEN TG_OP = 'DELETE' THEN OLD ELSE NEW END;
  END IF;
  FOR e IN SELECT * FROM StoredSqlList() s WHERE s.table_name = TG_TABLE_NAME LOOP
    -- The text of each row version, when the row is of a listed kind; an
    -- empty text (or empty bytes) runs nothing.
    ov := CASE WHEN o IS NOT NULL AND (e.kind_column IS NULL
                                       OR lower(btrim(o ->> e.kind_column)) = ANY (e.kind_values))
               THEN nullif(nullif(btrim(o ->> e.column_name), ''), '\x') END;
    nv := CASE WHEN n IS NOT NULL AND (e.kind_column IS NULL
                                       OR lower(btrim(n ->> e.kind_column)) = ANY (e.kind_values))
               THEN nullif(nullif(btrim(n ->> e.column_name), ''), '\x') END;
    CONTINUE WHEN ov IS NOT DISTINCT FROM nv;
    allowed := false;
    FOREACH w IN ARRAY e.writers LOOP
      IF w = 'own' THEN
        allowed := CrmRightHeld('signed')
                   AND (o IS NULL OR (o ->> 'id_user') = CurrentCrmUser()::text)
                   AND (n IS NULL OR (n ->> 'id_user') = CurrentCrmUser()::text);
      ELSE
        allowed := CrmRightHeld(w);
      END IF;
      EXIT WHEN allowed;
    END LOOP;
    IF NOT allowed THEN
      RAISE EXCEPTION USING ERRCODE = '42501',
        MESSAGE = format('Недостаточно прав: текст запроса (%s.%s) может менять только администратор CRM%s.',
                         e.table_name, e.column_name,
                         CASE WHEN 'sqlright' = ANY (e.writers) THEN ' или пользователь с правом на SQL-скрипты'
                              WHEN 'own' = ANY (e.writers) THEN ' или сам пользователь в своей карточке'
                              WHEN cardinality(e.writers) > 0 THEN ' или пользователь с правом на этот пункт меню'
                              ELSE '' END);
    END IF;
  END LOOP;
  RETURN CASE WHEN TG_OP = 'DELETE' THEN OLD ELSE NEW END;
END
$$;

DO $stored$
DECLARE
  t text;
BEGIN
  FOR t IN SELECT DISTINCT s.table_name FROM StoredSqlList() s LOOP
    CONTINUE WHEN to_regclass(quote_ident(t)) IS NULL;
    EXECUTE format('DROP TRIGGER IF EXISTS tarvix_stored_sql ON %I', t);
    EXECUTE format('CREATE TRIGGER tarvix_stored_sql BEFORE INSERT OR UPDATE OR DELETE ON %I '
                   'FOR EACH ROW EXECUTE FUNCTION tarvix_stored_sql_guard()', t);
  END LOOP;
END
$stored$;

-- Makes the rest of the transaction read only and run as the user role:
-- called before a stored statement that a non-administrator may have written
-- runs. A login that cannot take the user role (an administrator's, while
-- the owner role is not yet a member of it) is refused (42501), so that such
-- a statement never runs with more than the user role's rights. Turning the
-- transaction back to read-write is refused by the server once a statement
-- has run, so the stored text cannot undo it. The caller runs the statement in a
-- transaction of its own (a single statement is one).
-- (No SET clause of its own: settings made under one would end with it.)
CREATE OR REPLACE FUNCTION tarvix_stored_sql_read_only() RETURNS void
LANGUAGE plpgsql AS $$
BEGIN
  PERFORM set_config('transaction_read_only', 'on', true);
  IF NOT pg_has_role(session_user, 'tarvix_user', 'MEMBER') THEN
    RAISE EXCEPTION USING ERRCODE = '42501',
      MESSAGE = format('Запрос, написанный не администратором, выполняется только с правами обычного пользователя, '
                       'а вход %s не может их принять. Администратор сервера выполняет: '
                       'GRANT tarvix_user TO tarvix_owner;', session_user);
  END IF;
  PERFORM set_config('role', 'tarvix_user', true);
  -- Contacts as the user role reads them: through the masking view.
  IF to_regnamespace('tarvix_masked') IS NOT NULL
     AND split_part(current_setting('search_path'), ',', 1) <> 'tarvix_masked' THEN
    PERFORM set_config('search_path', 'tarvix_masked, ' || current_setting('search_path'), true);
  END IF;
END
$$;
