SELECT tarvix_drop_routine('CREATE_DATABASE');
-- A new company database as a copy of the template database "Vidoda", with
-- its tables, rows and routines. CREATE DATABASE cannot run inside the
-- caller's transaction, so it runs on a second connection to this same
-- server (dblink), as the current user. The name must be letters, digits and
-- underscores within 63 bytes. While another session is connected to the
-- template the copy is retried for a few seconds. The copy gets the lock
-- wait and idle limits of every company database (tarvix_session_limits),
-- which a database does not take over from its template.
CREATE FUNCTION CREATE_DATABASE(p_Name varchar)
RETURNS void
LANGUAGE plpgsql AS $$
DECLARE
  v_conn text;
  v_tries integer := 0;
BEGIN
  IF p_Name IS NULL OR p_Name !~ '^\w+$' OR octet_length(p_Name) > 63 THEN
    RAISE EXCEPTION 'Недопустимое имя базы данных: "%" (допустимы буквы, цифры и подчёркивание, не более 63 байт)',
      coalesce(p_Name, '') USING ERRCODE = 'invalid_name';
  END IF;
  IF to_regprocedure('dblink_exec(text,text)') IS NULL THEN
    RAISE EXCEPTION 'Создать базу данных "%" нельзя: на сервере не установлено расширение dblink', p_Name
      USING ERRCODE = 'feature_not_supported';
  END IF;
  v_conn := tarvix_self_conninfo('postgres');
  LOOP
    BEGIN
      PERFORM dblink_exec(v_conn, format('CREATE DATABASE %I TEMPLATE %I', p_Name, 'Vidoda'));
      PERFORM tarvix_session_limits(p_Name);
      RETURN;
    EXCEPTION WHEN object_in_use THEN
      v_tries := v_tries + 1;
      IF v_tries >= 50 THEN
        RAISE;
      END IF;
      PERFORM pg_sleep(0.1);
    END;
  END LOOP;
END
$$;
