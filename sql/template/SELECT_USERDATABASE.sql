SELECT tarvix_drop_routine('SELECT_USERDATABASE');
-- The company databases ("CRM" + the name users see, the case kept) offered
-- for deletion: those this login may drop (its own, or any for a superuser).
-- name is the database's real name, ShortName the name shown.
CREATE FUNCTION SELECT_USERDATABASE(p_UserName varchar)
RETURNS TABLE (name varchar, ShortName varchar)
LANGUAGE sql STABLE AS $$
  SELECT d.datname::varchar, substr(d.datname, 4)::varchar
    FROM pg_database d
   WHERE d.datname LIKE 'CRM%' AND NOT d.datistemplate AND d.datallowconn
     AND pg_has_role(session_user, d.datdba, 'MEMBER')
   ORDER BY d.datname
$$;
