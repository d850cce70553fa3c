SELECT tarvix_drop_routine('AdvReportMakeFunction');
-- Makes the function of a free-SQL advanced report anew from what the report
-- stores: its statement (the first AdvTable4 row) and its parameters
-- (AdvParSql in id order). The function, named by the report's NameXP
-- ("xr" and 32 hexadecimal digits), takes the parameters typed by their SQL
-- types (text, integer, double precision, timestamp) and returns a refcursor
-- opened on the statement, in which every "@name" of a parameter stands for
-- that parameter. It is made with the owner's rights, so that it belongs to
-- the owner of the database's objects and any user may save the report
-- again; it runs with the rights of the user who runs the report. A
-- statement that does not parse fails here and leaves the old function.
CREATE FUNCTION AdvReportMakeFunction(p_id_advreport integer) RETURNS varchar
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_name text;
  v_text text;
  v_params text := '';
  v_tag text := 'xr';
  v_type text;
  v_par text;
  v_n integer := 0;
  r record;
BEGIN
  PERFORM RequireCrmRight('menu:96', 'menu:97');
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
    v_params := v_params || CASE WHEN v_n > 1 THEN ', ' ELSE '' END || v_type;
    -- "@name" not followed by a further name character: "@p1" leaves "@p10" alone.
    v_par := regexp_replace(ltrim(btrim(coalesce(r.Par, '')), '@'), '([^[:alnum:]_])', '\\\1', 'g');
    IF v_par <> '' THEN
      v_text := regexp_replace(v_text, '@' || v_par || '(?![[:alnum:]_@$#])', '$' || v_n, 'gi');
    END IF;
  END LOOP;
  WHILE position('$' || v_tag || '$' IN v_text) > 0 LOOP
    v_tag := v_tag || 'x';
  END LOOP;
  FOR r IN SELECT p.oid::regprocedure AS obj FROM pg_proc p
            WHERE p.pronamespace = 'public'::regnamespace AND p.proname = v_name LOOP
    EXECUTE format('DROP FUNCTION %s', r.obj);
  END LOOP;
  EXECUTE format('CREATE FUNCTION %I(%s) RETURNS refcursor LANGUAGE plpgsql AS $%s$DECLARE report_rows refcursor; '
                 'BEGIN OPEN report_rows FOR %s' || E'\n' || '; RETURN report_rows; END$%s$',
                 v_name, v_params, v_tag, v_text, v_tag);
  RETURN v_name;
END
$$;
