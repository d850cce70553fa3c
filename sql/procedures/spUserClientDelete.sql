SELECT tarvix_drop_routine('spUserClientDelete');
-- Marks a card user deleted. Only a CRM administrator deletes card users.
CREATE FUNCTION spUserClientDelete(p_id_user integer) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  PERFORM RequireCrmAdministrator();
  UPDATE tUserClient SET "delete" = 1 WHERE id_user = p_id_user;
END
$$;
