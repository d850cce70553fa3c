SELECT tarvix_drop_routine('spTimeReadOnlyRows');
-- Gives every user that is not deleted an edit-time row (-1: no limit) when
-- he has none. Only a CRM administrator runs it.
CREATE FUNCTION spTimeReadOnlyRows() RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  PERFORM RequireCrmAdministrator();
  INSERT INTO tUserTimeReadOnly (id_user, TimeReadOnly)
    SELECT u.id_user, -1 FROM tUser u
     WHERE coalesce(u."delete", 0) = 0
       AND NOT EXISTS (SELECT 1 FROM tUserTimeReadOnly t WHERE t.id_user = u.id_user);
END
$$;
