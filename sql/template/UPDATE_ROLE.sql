SELECT tarvix_drop_routine('UPDATE_ROLE');
-- Renames a role. Only a CRM administrator renames roles.
CREATE FUNCTION UPDATE_ROLE(p_name varchar, p_ID_ROLE integer) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  PERFORM RequireCrmAdministrator();
  UPDATE tRole SET name = p_name WHERE id_role = p_ID_ROLE;
END
$$;
