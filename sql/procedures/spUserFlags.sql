SELECT tarvix_drop_routine('spUserFlags');
-- A user's "must change the password" and "no remote access" flags; a NULL
-- argument leaves that flag as it is. Only a CRM administrator sets them.
CREATE FUNCTION spUserFlags(p_id_user integer, p_changeUser smallint, p_BitCloseTunnel smallint) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  PERFORM RequireCrmAdministrator();
  UPDATE tUser SET changeUser = coalesce(p_changeUser, changeUser),
                   BitCloseTunnel = coalesce(p_BitCloseTunnel, BitCloseTunnel)
   WHERE id_user = p_id_user;
END
$$;
