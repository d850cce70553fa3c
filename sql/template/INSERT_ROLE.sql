SELECT tarvix_drop_routine('INSERT_ROLE');
-- A new role. p_ID_ROLE: its id, or -1 when a role of that name exists
-- (names compared without regard to case and trailing blanks). Only a CRM
-- administrator adds roles.
CREATE FUNCTION INSERT_ROLE(p_name varchar, INOUT p_ID_ROLE integer DEFAULT 0)
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  PERFORM RequireCrmAdministrator();
  IF EXISTS (SELECT 1 FROM tRole r WHERE lower(rtrim(r.name)) = lower(rtrim(p_name))) THEN
    p_ID_ROLE := -1;
    RETURN;
  END IF;
  INSERT INTO tRole (name) VALUES (p_name) RETURNING id_role INTO p_ID_ROLE;
END
$$;
