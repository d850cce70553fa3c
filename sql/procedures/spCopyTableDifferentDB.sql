SELECT tarvix_drop_routine('spCopyTableDifferentDB');
-- Copies one table of this database into another database of this server,
-- replacing the table there: the definition of spCopyTableDifferentServer
-- (types, nullability, defaults, identity, generated columns, primary key),
-- then every row with its identity values, the identity going on after
-- them; the generated columns are made there. The work there is
-- one transaction on a second connection (dblink) as the current user:
-- either the whole copy is there or none of it.
--
-- What the other database had built on its table stays: the views over it
-- (the masked contacts view made again from the new columns by its own
-- routine), the row rules of other tables that read it, the foreign keys
-- of other tables, and the table's own owner, grants, row security, rules,
-- triggers, indexes and constraints. They are read there before the table
-- goes (schema-qualified: the reading runs with only pg_catalog on the
-- search path), taken off, and made again once the rows are in. Anything
-- else that still needs the table there makes the drop fail: nothing is
-- ever dropped with CASCADE.
CREATE FUNCTION spCopyTableDifferentDB(p_table_name varchar, p_DBName varchar)
RETURNS void
LANGUAGE plpgsql AS $$
DECLARE
  d record;
  v_conn text;
  v_link text := 'tarvix_copy_' || pg_backend_pid();
  v_name name := lower(trim(p_table_name));
  v_cols text;
  v_chunk jsonb[] := '{}';
  v_row jsonb;
  v_path text;
  v_undo text[];
  v_redo text[];
  v_stmt text;
  -- Run there with the table's name: the statements that take off what is
  -- built on the table (undo, in order) and those that make it again (redo).
  c_read CONSTANT text := $read$
WITH RECURSIVE
tab AS (
  SELECT c.oid, c.relowner, c.relacl, c.relrowsecurity, c.relforcerowsecurity,
         format('%%I.%%I', n.nspname, c.relname) AS qname
    FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace
   WHERE n.nspname = 'public' AND c.relname = %1$L AND c.relkind IN ('r', 'p')),
views(oid, depth) AS (
  SELECT r.ev_class, 1 FROM tab
    JOIN pg_depend d ON d.refclassid = 'pg_class'::regclass AND d.refobjid = tab.oid
                    AND d.classid = 'pg_rewrite'::regclass
    JOIN pg_rewrite r ON r.oid = d.objid
   WHERE r.ev_class <> tab.oid
  UNION
  SELECT r.ev_class, v.depth + 1 FROM views v
    JOIN pg_depend d ON d.refclassid = 'pg_class'::regclass AND d.refobjid = v.oid
                    AND d.classid = 'pg_rewrite'::regclass
    JOIN pg_rewrite r ON r.oid = d.objid
   WHERE r.ev_class <> v.oid),
vw AS (
  SELECT c.oid, max(v.depth) AS depth, c.relowner, c.relacl, c.reloptions, c.relkind,
         format('%%I.%%I', n.nspname, c.relname) AS qname,
         (n.nspname = 'tarvix_masked' AND c.relname = 'contacts'
          AND to_regprocedure('public.tarvix_contacts_view_build()') IS NOT NULL) AS built
    FROM views v JOIN pg_class c ON c.oid = v.oid JOIN pg_namespace n ON n.oid = c.relnamespace
   GROUP BY c.oid, c.relowner, c.relacl, c.reloptions, c.relkind, n.nspname, c.relname),
rels AS (
  SELECT oid, qname, relowner, relacl, 0 AS depth FROM tab
  UNION ALL
  SELECT oid, qname, relowner, relacl, depth FROM vw WHERE NOT built),
pol AS (
  SELECT p.oid, p.polname, n.nspname, c.relname, format('%%I.%%I', n.nspname, c.relname) AS qname,
         (p.polrelid IN (SELECT oid FROM tab)) AS own
    FROM pg_policy p JOIN pg_class c ON c.oid = p.polrelid JOIN pg_namespace n ON n.oid = c.relnamespace
   WHERE p.polrelid IN (SELECT oid FROM tab)
      OR EXISTS (SELECT 1 FROM pg_depend d WHERE d.classid = 'pg_policy'::regclass AND d.objid = p.oid
                    AND d.refclassid = 'pg_class'::regclass
                    AND (d.refobjid IN (SELECT oid FROM tab) OR d.refobjid IN (SELECT oid FROM vw)))),
fk AS (
  SELECT con.oid, con.conname, format('%%I.%%I', n.nspname, c.relname) AS qname
    FROM pg_constraint con JOIN pg_class c ON c.oid = con.conrelid JOIN pg_namespace n ON n.oid = c.relnamespace
   WHERE con.contype = 'f' AND con.confrelid IN (SELECT oid FROM tab) AND con.conrelid NOT IN (SELECT oid FROM tab)),
grants AS (
  SELECT r.qname, r.depth, NULL::name AS col, a.privilege_type, a.grantee, a.is_grantable
    FROM rels r, aclexplode(r.relacl) a WHERE a.grantee <> r.relowner
  UNION ALL
  SELECT r.qname, r.depth, att.attname, a.privilege_type, a.grantee, a.is_grantable
    FROM rels r JOIN pg_attribute att ON att.attrelid = r.oid AND att.attnum > 0 AND NOT att.attisdropped,
         aclexplode(att.attacl) a WHERE a.grantee <> r.relowner),
stmts(undo, phase, sub, stmt) AS (
  -- Taken off before the table goes: the row rules of other tables that
  -- read it or its views, the foreign keys of other tables, then the views
  -- (those built on others first) right before the table: an ALTER TABLE
  -- after them would have the masked contacts view made again at once.
  SELECT true, 1, 0, format('DROP POLICY %%I ON %%s', p.polname, p.qname) FROM pol p WHERE NOT p.own
  UNION ALL
  SELECT true, 2, 0, format('ALTER TABLE %%s DROP CONSTRAINT %%I', f.qname, f.conname) FROM fk f
  UNION ALL
  SELECT true, 3, -v.depth, format('DROP %%s %%s', CASE v.relkind WHEN 'm' THEN 'MATERIALIZED VIEW' ELSE 'VIEW' END, v.qname)
    FROM vw v
  UNION ALL
  -- Made again once the rows are in: the table's own things first.
  SELECT false, 10, 0, format('ALTER TABLE %%s OWNER TO %%I', t.qname, pg_get_userbyid(t.relowner)) FROM tab t
  UNION ALL
  SELECT false, 11, 0, format('ALTER TABLE %%s ENABLE ROW LEVEL SECURITY', t.qname) FROM tab t WHERE t.relrowsecurity
  UNION ALL
  SELECT false, 11, 1, format('ALTER TABLE %%s FORCE ROW LEVEL SECURITY', t.qname) FROM tab t WHERE t.relforcerowsecurity
  UNION ALL
  SELECT false, 12, 0, format('ALTER TABLE %%s ADD CONSTRAINT %%I %%s', t.qname, con.conname, pg_get_constraintdef(con.oid))
    FROM tab t JOIN pg_constraint con ON con.conrelid = t.oid WHERE con.contype IN ('u', 'c', 'x', 'f')
  UNION ALL
  SELECT false, 13, 0, pg_get_indexdef(i.indexrelid)
    FROM tab t JOIN pg_index i ON i.indrelid = t.oid
   WHERE NOT EXISTS (SELECT 1 FROM pg_constraint con WHERE con.conindid = i.indexrelid AND con.conrelid = t.oid)
  UNION ALL
  SELECT false, 14, 0, pg_get_triggerdef(tg.oid) FROM tab t JOIN pg_trigger tg ON tg.tgrelid = t.oid WHERE NOT tg.tgisinternal
  UNION ALL
  SELECT false, 14, 1, format(CASE tg.tgenabled WHEN 'D' THEN 'ALTER TABLE %%s DISABLE TRIGGER %%I'
                                                WHEN 'R' THEN 'ALTER TABLE %%s ENABLE REPLICA TRIGGER %%I'
                                                ELSE 'ALTER TABLE %%s ENABLE ALWAYS TRIGGER %%I' END, t.qname, tg.tgname)
    FROM tab t JOIN pg_trigger tg ON tg.tgrelid = t.oid WHERE NOT tg.tgisinternal AND tg.tgenabled <> 'O'
  UNION ALL
  SELECT false, 14, 2, pg_get_ruledef(ru.oid)
    FROM tab t JOIN pg_rewrite ru ON ru.ev_class = t.oid
  UNION ALL
  -- The identity's sequence is a new one: it gets the grants the old one had.
  SELECT false, 15, 0,
         format('DO %%L', format('BEGIN EXECUTE format(%%L, pg_get_serial_sequence(%%L, %%L)::regclass); END',
                                 'GRANT ' || a.privilege_type || ' ON SEQUENCE %%s TO '
                                   || CASE WHEN a.grantee = 0 THEN 'PUBLIC' ELSE quote_ident(pg_get_userbyid(a.grantee)) END,
                                 t.qname, att.attname))
    FROM tab t
    JOIN pg_depend d ON d.refclassid = 'pg_class'::regclass AND d.refobjid = t.oid AND d.classid = 'pg_class'::regclass
                    AND d.deptype IN ('a', 'i')
    JOIN pg_class s ON s.oid = d.objid AND s.relkind = 'S'
    JOIN pg_attribute att ON att.attrelid = t.oid AND att.attnum = d.refobjsubid,
         aclexplode(s.relacl) a
   WHERE a.grantee <> s.relowner
  UNION ALL
  SELECT false, 16, 0, format('ALTER TABLE %%s ADD CONSTRAINT %%I %%s', f.qname, f.conname, pg_get_constraintdef(f.oid)) FROM fk f
  UNION ALL
  -- The views, each after those it is built on; the masked contacts view
  -- is made, with its triggers and grants, by its routine from the
  -- columns the table has now.
  SELECT false, 20, v.depth,
         CASE WHEN v.built THEN 'DO $b$BEGIN PERFORM public.tarvix_contacts_view_build(); END$b$'
              ELSE format('CREATE %%s %%s%%s AS %%s', CASE v.relkind WHEN 'm' THEN 'MATERIALIZED VIEW' ELSE 'VIEW' END, v.qname,
                          CASE WHEN v.reloptions IS NOT NULL THEN ' WITH (' || array_to_string(v.reloptions, ', ') || ')' ELSE '' END,
                          rtrim(pg_get_viewdef(v.oid), ';')) END
    FROM vw v
  UNION ALL
  SELECT false, 21, v.depth, x.stmt FROM vw v, LATERAL (
      SELECT format('ALTER %%s %%s OWNER TO %%I', CASE v.relkind WHEN 'm' THEN 'MATERIALIZED VIEW' ELSE 'VIEW' END,
                    v.qname, pg_get_userbyid(v.relowner)) AS stmt
      UNION ALL
      SELECT format('ALTER VIEW %%s ALTER COLUMN %%I SET DEFAULT %%s', v.qname, att.attname, pg_get_expr(ad.adbin, ad.adrelid))
        FROM pg_attrdef ad JOIN pg_attribute att ON att.attrelid = ad.adrelid AND att.attnum = ad.adnum WHERE ad.adrelid = v.oid
      UNION ALL
      SELECT pg_get_triggerdef(tg.oid) FROM pg_trigger tg WHERE tg.tgrelid = v.oid AND NOT tg.tgisinternal
      UNION ALL
      SELECT format('COMMENT ON %%s %%s IS %%L', CASE v.relkind WHEN 'm' THEN 'MATERIALIZED VIEW' ELSE 'VIEW' END,
                    v.qname, ds.description)
        FROM pg_description ds WHERE ds.objoid = v.oid AND ds.classoid = 'pg_class'::regclass AND ds.objsubid = 0) x
   WHERE NOT v.built
  UNION ALL
  -- Grants as they were: an explicit list (even one naming the owner
  -- alone) starts from the owner's rights.
  SELECT false, 22, r.depth - 1, format('REVOKE ALL ON TABLE %%s FROM PUBLIC', r.qname) FROM rels r WHERE r.relacl IS NOT NULL
  UNION ALL
  SELECT false, 22, g.depth, format('GRANT %%s%%s ON TABLE %%s TO %%s%%s', g.privilege_type,
                                    CASE WHEN g.col IS NULL THEN '' ELSE format(' (%%I)', g.col) END, g.qname,
                                    CASE WHEN g.grantee = 0 THEN 'PUBLIC' ELSE quote_ident(pg_get_userbyid(g.grantee)) END,
                                    CASE WHEN g.is_grantable THEN ' WITH GRANT OPTION' ELSE '' END)
    FROM grants g
  UNION ALL
  -- Last the row rules, which may read the views.
  SELECT false, 30, 0, format('CREATE POLICY %%I ON %%s AS %%s FOR %%s TO %%s%%s%%s', pp.policyname, p.qname,
                              pp.permissive, pp.cmd,
                              (SELECT string_agg(CASE WHEN r = 'public' THEN 'PUBLIC' ELSE quote_ident(r) END, ', ')
                                 FROM unnest(pp.roles) r),
                              CASE WHEN pp.qual IS NOT NULL THEN ' USING (' || pp.qual || ')' ELSE '' END,
                              CASE WHEN pp.with_check IS NOT NULL THEN ' WITH CHECK (' || pp.with_check || ')' ELSE '' END)
    FROM pol p JOIN pg_policies pp ON pp.schemaname = p.nspname AND pp.tablename = p.relname AND pp.policyname = p.polname)
SELECT coalesce(array_agg(stmt ORDER BY phase, sub, stmt) FILTER (WHERE undo), '{}'),
       coalesce(array_agg(stmt ORDER BY phase, sub, stmt) FILTER (WHERE NOT undo), '{}')
  FROM stmts
$read$;
BEGIN
  IF to_regprocedure('dblink_exec(text,text)') IS NULL THEN
    RAISE EXCEPTION 'Копировать таблицу в базу данных "%" нельзя: на сервере не установлено расширение dblink',
      p_DBName USING ERRCODE = 'feature_not_supported';
  END IF;
  IF NOT EXISTS (SELECT 1 FROM pg_database db WHERE db.datname = p_DBName) THEN
    RAISE EXCEPTION 'База данных "%" не найдена', p_DBName USING ERRCODE = 'invalid_catalog_name';
  END IF;
  SELECT * INTO d FROM spCopyTableDifferentServer(p_table_name, p_DBName);
  SELECT string_agg(format('%I', a.attname), ', ' ORDER BY a.attnum) INTO v_cols FROM pg_attribute a
   WHERE a.attrelid = format('%I', v_name)::regclass AND a.attnum > 0 AND NOT a.attisdropped
     AND a.attgenerated = '';

  v_conn := tarvix_self_conninfo(p_DBName::text);

  PERFORM dblink_connect(v_link, v_conn);
  BEGIN
    PERFORM dblink_exec(v_link, 'BEGIN');
    -- What is built on the table there, read with every name qualified.
    SELECT x.p INTO v_path FROM dblink(v_link, 'SELECT current_setting(''search_path'')') AS x(p text);
    PERFORM dblink_exec(v_link, 'SET LOCAL search_path TO pg_catalog, pg_temp');
    SELECT x.u, x.r INTO v_undo, v_redo FROM dblink(v_link, format(c_read, v_name)) AS x(u text[], r text[]);
    PERFORM x.s FROM dblink(v_link, format('SELECT set_config(''search_path'', %L, true)', v_path)) AS x(s text);
    FOREACH v_stmt IN ARRAY v_undo LOOP
      PERFORM dblink_exec(v_link, v_stmt);
    END LOOP;
    PERFORM dblink_exec(v_link, d.StrDrop);
    PERFORM dblink_exec(v_link, d.StrTable);
    IF d.StrKey <> '' THEN
      PERFORM dblink_exec(v_link, d.StrKey);
    END IF;
    -- The rows go over in parts of 1000, each as one JSON array read into
    -- the new table's own row type.
    FOR v_row IN EXECUTE format('SELECT to_jsonb(t) FROM %I t', v_name) LOOP
      v_chunk := v_chunk || v_row;
      IF cardinality(v_chunk) >= 1000 THEN
        PERFORM dblink_exec(v_link, format(
          'INSERT INTO %1$I (%2$s) OVERRIDING SYSTEM VALUE SELECT %2$s FROM jsonb_populate_recordset(NULL::%1$I, %3$L)',
          v_name, v_cols, to_jsonb(v_chunk)::text));
        v_chunk := '{}';
      END IF;
    END LOOP;
    IF cardinality(v_chunk) > 0 THEN
      PERFORM dblink_exec(v_link, format(
        'INSERT INTO %1$I (%2$s) OVERRIDING SYSTEM VALUE SELECT %2$s FROM jsonb_populate_recordset(NULL::%1$I, %3$L)',
        v_name, v_cols, to_jsonb(v_chunk)::text));
    END IF;
    FOREACH v_stmt IN ARRAY v_redo LOOP
      PERFORM dblink_exec(v_link, v_stmt);
    END LOOP;
    PERFORM dblink_exec(v_link, 'COMMIT');
  EXCEPTION WHEN others THEN
    PERFORM dblink_disconnect(v_link);
    RAISE;
  END;
  PERFORM dblink_disconnect(v_link);
END
$$;
