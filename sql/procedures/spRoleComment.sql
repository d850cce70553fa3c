SELECT tarvix_drop_routine('spRoleComment');
-- A role's comment; the empty text clears it. Only a CRM administrator sets it.
CREATE FUNCTION spRoleComment(p_id_role integer, p_comment varchar) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  PERFORM RequireCrmAdministrator();
  UPDATE tRole SET comment = nullif(p_comment, '') WHERE id_role = p_id_role;
END
$$;
