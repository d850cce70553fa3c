-- The two group roles of a server (cluster-wide, no login): tarvix_owner owns
-- every object of the template and of each company database, and the logins
-- of the CRM's administrators are its members; tarvix_user holds what the
-- client needs for ordinary work, and the logins of ordinary users are its
-- members; the owner role is a member of the user role. Created when
-- missing; a second installer on the same server at the same moment finds
-- them made.
DO $roles$
DECLARE
  me record;
  rn text;
BEGIN
  SELECT rolsuper, rolcreaterole INTO me FROM pg_roles WHERE rolname = current_user;
  FOREACH rn IN ARRAY ARRAY['tarvix_owner', 'tarvix_user'] LOOP
    IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = rn) THEN
      IF NOT (me.rolsuper OR me.rolcreaterole) THEN
        RAISE EXCEPTION USING ERRCODE = '42501',
          MESSAGE = format('Роль %s не создана: у входа %s нет права создавать роли (CREATEROLE). '
                           'Администратор сервера создаёт её командой CREATE ROLE %s NOLOGIN; '
                           'и даёт входу членство в tarvix_owner: GRANT tarvix_owner TO %I;',
                           rn, current_user, rn, current_user);
      END IF;
      BEGIN
        EXECUTE format('CREATE ROLE %I NOLOGIN', rn);
      EXCEPTION WHEN duplicate_object OR unique_violation THEN
        NULL;   -- made by another installer meanwhile
      END;
    END IF;
  END LOOP;
  -- Moving objects to the owner role needs membership in it.
  IF NOT me.rolsuper AND NOT pg_has_role(current_user, 'tarvix_owner', 'MEMBER') THEN
    IF me.rolcreaterole THEN
      EXECUTE format('GRANT tarvix_owner TO %I', current_user);
    ELSE
      RAISE EXCEPTION USING ERRCODE = '42501',
        MESSAGE = format('Вход %s не входит в роль владельца базы tarvix_owner: права доступа не установлены. '
                         'Администратор сервера даёт ему членство: GRANT tarvix_owner TO %I;',
                         current_user, current_user);
    END IF;
  END IF;
  -- A stored statement that a non-administrator may have written runs as the
  -- user role, also when an administrator's login opens it
  -- (tarvix_stored_sql_read_only): switching to it needs membership. The
  -- owner role holds every right of the user role anyway. A login that may
  -- not grant it leaves the rest of the rights to be set: until the
  -- server's administrator grants it, such statements refuse to run on the
  -- administrators' logins (tarvix_stored_sql_read_only says so).
  IF NOT pg_has_role('tarvix_owner', 'tarvix_user', 'MEMBER') THEN
    BEGIN
      GRANT tarvix_user TO tarvix_owner;
    EXCEPTION WHEN insufficient_privilege THEN
      RAISE WARNING USING
        MESSAGE = format('Роль владельца tarvix_owner не входит в роль tarvix_user, а у входа %s нет права '
                         'это изменить. Администратор сервера выполняет: GRANT tarvix_user TO tarvix_owner;',
                         current_user);
    END;
  END IF;
END
$roles$;
