SELECT tarvix_drop_routine('spCopyTableDifferentDB');
-- Copies one table of this database into another database of this server,
-- replacing the table there: the definition of spCopyTableDifferentServer
-- (types, nullability, defaults, identity, generated columns, primary key),
-- then every row with its identity values, the identity going on after
-- them; the generated columns are made there. The work there is
-- one transaction on a second connection (dblink) as the current user:
-- either the whole copy is there or none of it.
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
    PERFORM dblink_exec(v_link, 'COMMIT');
  EXCEPTION WHEN others THEN
    PERFORM dblink_disconnect(v_link);
    RAISE;
  END;
  PERFORM dblink_disconnect(v_link);
END
$$;
