SELECT tarvix_drop_routine('INSERT_SHEDULER_USER');
-- Links the user of that login name (case and trailing blanks aside; an
-- active user before a deleted one) to a mailing. An unknown name links nobody.
CREATE FUNCTION INSERT_SHEDULER_USER(p_id_sheduler integer, p_name varchar) RETURNS void
LANGUAGE plpgsql AS $$
DECLARE
  v_user integer;
BEGIN
  SELECT u.id_user INTO v_user FROM tUser u
   WHERE lower(rtrim(u.name)) = lower(rtrim(p_name))
   ORDER BY coalesce(u."delete", 0), u.id_user LIMIT 1;
  IF FOUND THEN
    INSERT INTO sheduler_user (id_sheduler, id_user, "delete") VALUES (p_id_sheduler, v_user, 0);
  END IF;
END
$$;
