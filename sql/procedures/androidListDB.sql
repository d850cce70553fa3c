SELECT tarvix_drop_routine('androidListDB');
-- The company databases of this server ("crm..." in any case) in which a
-- user of that name may work remotely: not deleted and remote access not
-- forbidden. Each database is asked on a second connection (dblink) as the
-- current role, the name passed as a literal; a database that cannot be asked
-- is left out, and so is one that does not answer within seconds: a
-- connection attempt cannot be interrupted, so it is bounded.
CREATE FUNCTION androidListDB(p_UserName varchar)
RETURNS TABLE (Name varchar)
LANGUAGE plpgsql AS $$
DECLARE
  v_conn text;
  v_db name;
  v_ok integer;
BEGIN
  IF to_regprocedure('dblink(text,text)') IS NULL THEN
    RAISE EXCEPTION 'Список баз данных недоступен: на сервере не установлено расширение dblink'
      USING ERRCODE = 'feature_not_supported';
  END IF;
  FOR v_db IN SELECT d.datname FROM pg_database d
               WHERE lower(d.datname) LIKE 'crm%' AND d.datallowconn AND NOT d.datistemplate ORDER BY d.datname
  LOOP
    v_conn := tarvix_self_conninfo(v_db::text) || ' options=''-c statement_timeout=10000''';
    BEGIN
      SELECT t.ok INTO v_ok FROM dblink(v_conn, format(
        'SELECT count(*)::integer FROM tUser u WHERE lower(trim(u.name)) = lower(trim(%L))'
        ' AND coalesce(u."delete", 0) = 0 AND coalesce(u.BitCloseTunnel, 0) = 0', p_UserName)) AS t(ok integer);
    EXCEPTION WHEN others THEN
      v_ok := 0;
    END;
    IF v_ok > 0 THEN
      Name := v_db::varchar;
      RETURN NEXT;
    END IF;
  END LOOP;
END
$$;
