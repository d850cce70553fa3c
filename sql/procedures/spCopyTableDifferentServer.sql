SELECT tarvix_drop_routine('spCopyTableDifferentServer');
-- The statements that make a copy of one table of this database in a
-- database of another server, to be run on a connection to that database:
--   StrDrop   drops the table there when it exists;
--   StrTable  creates it with this table's columns in order: types with
--             length, precision and scale, a collation of the column's own,
--             nullability, defaults and identity - an identity going on
--             after the values this table has given, so rows copied with
--             their ids are followed by new ones - and the columns the
--             server makes from others (generated), made there the same way;
--             A default that calls a routine of this database is left out:
--             the routines are made after the tables, and the copier sets
--             those defaults once they are there.
--   StrKey    adds the primary key (empty when the table has none).
-- Names are quoted. p_DBName stays for the callers: a PostgreSQL statement
-- names no other database.
CREATE FUNCTION spCopyTableDifferentServer(p_table_name varchar, p_DBName varchar)
RETURNS TABLE (StrTable text, StrKey text, StrDrop text)
LANGUAGE plpgsql STABLE AS $$
DECLARE
  v_rel regclass;
  v_name name;
  r record;
  v_cols text[] := '{}';
  v_col text;
  v_next bigint;
  v_max bigint;
  v_key text := '';
BEGIN
  SELECT c.oid, c.relname INTO v_rel, v_name FROM pg_class c
   WHERE c.relname = lower(trim(p_table_name)) AND c.relnamespace = 'public'::regnamespace AND c.relkind = 'r';
  IF v_rel IS NULL THEN
    RAISE EXCEPTION 'Таблица "%" не найдена', p_table_name USING ERRCODE = 'undefined_table';
  END IF;
  FOR r IN
    SELECT a.attname, a.attnum, format_type(a.atttypid, a.atttypmod) AS typ, a.attnotnull, a.attidentity,
           a.attgenerated, pg_get_expr(d.adbin, d.adrelid) AS def,
           EXISTS (SELECT 1 FROM pg_depend p JOIN pg_proc f ON f.oid = p.refobjid
                    WHERE p.classid = 'pg_attrdef'::regclass AND p.objid = d.oid
                      AND p.refclassid = 'pg_proc'::regclass AND f.pronamespace = 'public'::regnamespace) AS calls_own,
           (SELECT format(' COLLATE %I.%I', n.nspname, c.collname) FROM pg_collation c
              JOIN pg_namespace n ON n.oid = c.collnamespace
             WHERE c.oid = a.attcollation AND a.attcollation <> t.typcollation) AS coll
      FROM pg_attribute a
      JOIN pg_type t ON t.oid = a.atttypid
      LEFT JOIN pg_attrdef d ON d.adrelid = a.attrelid AND d.adnum = a.attnum
     WHERE a.attrelid = v_rel AND a.attnum > 0 AND NOT a.attisdropped
     ORDER BY a.attnum
  LOOP
    v_col := format('%I %s', r.attname, r.typ) || coalesce(r.coll, '');
    IF r.attgenerated = 's' THEN
      v_col := v_col || format(' GENERATED ALWAYS AS (%s) STORED', r.def)
               || CASE WHEN r.attnotnull THEN ' NOT NULL' ELSE '' END;
    ELSIF r.attidentity <> '' OR r.def LIKE 'nextval(%' THEN
      -- The identity goes on where this table's left off.
      EXECUTE format('SELECT max(%I)::bigint FROM %I', r.attname, v_name) INTO v_max;
      v_next := NULL;
      IF pg_get_serial_sequence(format('%I', v_name), r.attname) IS NOT NULL THEN
        EXECUTE format('SELECT CASE WHEN is_called THEN last_value + 1 ELSE last_value END FROM %s',
                       pg_get_serial_sequence(format('%I', v_name), r.attname)) INTO v_next;
      END IF;
      v_col := v_col || format(' GENERATED %s AS IDENTITY (START WITH %s)',
                               CASE WHEN r.attidentity = 'a' THEN 'ALWAYS' ELSE 'BY DEFAULT' END,
                               greatest(coalesce(v_next, 1), coalesce(v_max + 1, 1)));
    ELSE
      v_col := v_col || CASE WHEN r.attnotnull THEN ' NOT NULL' ELSE ' NULL' END;
      IF r.def IS NOT NULL AND NOT r.calls_own THEN
        v_col := v_col || ' DEFAULT ' || r.def;
      END IF;
    END IF;
    v_cols := v_cols || v_col;
  END LOOP;
  SELECT format('ALTER TABLE %I ADD CONSTRAINT %I PRIMARY KEY (%s)', v_name, con.conname,
                (SELECT string_agg(format('%I', a.attname), ', ' ORDER BY k.ord)
                   FROM unnest(con.conkey) WITH ORDINALITY k(attnum, ord)
                   JOIN pg_attribute a ON a.attrelid = v_rel AND a.attnum = k.attnum))
    INTO v_key
    FROM pg_constraint con WHERE con.conrelid = v_rel AND con.contype = 'p';
  RETURN QUERY SELECT format('CREATE TABLE %I (%s%s%s)', v_name, E'\n  ', array_to_string(v_cols, E',\n  '), E'\n'),
                      coalesce(v_key, ''),
                      format('DROP TABLE IF EXISTS %I', v_name);
END
$$;
