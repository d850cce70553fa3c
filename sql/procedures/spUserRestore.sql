SELECT tarvix_drop_routine('spUserRestore');
-- Brings a deleted user back, unless a user that is not deleted has his name
-- meanwhile (names stay unique among live users). Only a CRM administrator
-- restores users.
CREATE FUNCTION spUserRestore(p_id_user integer) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  PERFORM RequireCrmAdministrator();
  UPDATE tUser t SET "delete" = 0
   WHERE t.id_user = p_id_user
     AND NOT EXISTS (SELECT 1 FROM tUser o WHERE o.id_user <> t.id_user AND coalesce(o."delete", 0) = 0
                        AND lower(rtrim(o.name)) = lower(rtrim(t.name)));
END
$$;
