SELECT tarvix_drop_routine('AdvReportCompile');
-- Makes the function of a free-SQL advanced report anew from what the report
-- stores: its statement (the first AdvTable4 row) and its parameters
-- (AdvParSql in id order). The function, named by the report's NameXP
-- ("xr" and 32 hexadecimal digits), takes the parameters typed by their SQL
-- types (text, integer, double precision, timestamp) and returns a refcursor
-- opened on the statement, in which every "@name" of a parameter stands for
-- that parameter.
--
-- The statement is kept in the function as a text and opened as one query
-- only: it never becomes part of the function's own code. Report designers
-- who are not administrators write it, so before it runs the function makes
-- the transaction read only and the user role its role
-- (tarvix_stored_sql_read_only): whoever runs the report, the statement
-- changes nothing and reads no more than the user role may.
--
-- The statement is checked here without running it (parsed and planned in a
-- read-only step that is undone): one that does not parse, is more than one
-- statement or gives no rows fails here and leaves the old function. Called
-- by AdvReportMakeFunction, which checks the caller's rights, and by the
-- upgrade that makes the functions of earlier releases anew.
CREATE FUNCTION AdvReportCompile(p_id_advreport integer) RETURNS varchar
LANGUAGE plpgsql AS $$
DECLARE
  v_name text;
  v_text text;
  v_check text;
  v_params text := '';
  v_using text := '';
  v_types text[] := '{}';
  v_tag text := 'xr';
  v_type text;
  v_par text;
  v_n integer := 0;
  v_body text;
  v_cursor refcursor;
  r record;
BEGIN
  SELECT btrim(a.NameXP) INTO v_name FROM AdvReport a WHERE a.id_advreport = p_id_advreport;
  IF v_name IS NULL OR v_name !~ '^xr[0-9A-Fa-f]{32}$' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'У отчета нет имени процедуры.';
  END IF;
  v_name := lower(v_name);
  SELECT convert_from(t.SQLValue, 'UTF8') INTO v_text
    FROM AdvTable4 t WHERE t.id_advreport = p_id_advreport ORDER BY t.id LIMIT 1;
  v_text := regexp_replace(coalesce(v_text, ''), '[[:space:];]+$', '');
  IF btrim(v_text) = '' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'Текст запроса отчета пуст.';
  END IF;
  FOR r IN SELECT p.Par, p.ParType FROM AdvParSql p WHERE p.id_advreport = p_id_advreport ORDER BY p.id LOOP
    v_n := v_n + 1;
    v_type := CASE lower(btrim(split_part(coalesce(r.ParType, ''), '(', 1)))
                WHEN 'int' THEN 'integer' WHEN 'integer' THEN 'integer' WHEN 'bigint' THEN 'integer'
                WHEN 'float' THEN 'double precision' WHEN 'double precision' THEN 'double precision'
                WHEN 'datetime' THEN 'timestamp' WHEN 'timestamp' THEN 'timestamp' WHEN 'date' THEN 'timestamp'
                ELSE 'text' END;
    v_types := v_types || v_type;
    v_params := v_params || CASE WHEN v_n > 1 THEN ', ' ELSE '' END || v_type;
    v_using := v_using || CASE WHEN v_n > 1 THEN ', ' ELSE ' USING ' END || '$' || v_n;
    -- "@name" not followed by a further name character: "@p1" leaves "@p10" alone.
    v_par := regexp_replace(ltrim(btrim(coalesce(r.Par, '')), '@'), '([^[:alnum:]_])', '\\\1', 'g');
    IF v_par <> '' THEN
      v_text := regexp_replace(v_text, '@' || v_par || '(?![[:alnum:]_@$#])', '$' || v_n, 'gi');
    END IF;
  END LOOP;
  -- The check: each parameter an empty value of its type, the statement
  -- opened (parsed, planned, no row read) and closed in a read-only step
  -- that is then undone.
  v_check := v_text;
  FOR i IN REVERSE v_n .. 1 LOOP
    v_check := regexp_replace(v_check, '\$' || i || '(?![0-9])', '(NULL::' || v_types[i] || ')', 'g');
  END LOOP;
  BEGIN
    PERFORM set_config('transaction_read_only', 'on', true);
    OPEN v_cursor FOR EXECUTE v_check;
    CLOSE v_cursor;
    RAISE EXCEPTION USING ERRCODE = 'TXRCK';
  EXCEPTION WHEN SQLSTATE 'TXRCK' THEN
    NULL;
  END;
  v_body := format('DECLARE report_rows refcursor; BEGIN PERFORM public.tarvix_stored_sql_read_only(); '
                   'OPEN report_rows FOR EXECUTE %L%s; RETURN report_rows; END', v_text, v_using);
  WHILE position('$' || v_tag || '$' IN v_body) > 0 LOOP
    v_tag := v_tag || 'x';
  END LOOP;
  FOR r IN SELECT p.oid::regprocedure AS obj FROM pg_proc p
            WHERE p.pronamespace = 'public'::regnamespace AND p.proname = v_name LOOP
    EXECUTE format('DROP FUNCTION %s', r.obj);
  END LOOP;
  EXECUTE format('CREATE FUNCTION %I(%s) RETURNS refcursor LANGUAGE plpgsql AS $%s$%s$%s$',
                 v_name, v_params, v_tag, v_body, v_tag);
  RETURN v_name;
END
$$;
