-- Refuses (SQLSTATE 42501) a caller that asks for the mail account rows of
-- another user than the CRM user of his connection: the rows hold the
-- passwords of his mailboxes, which only his own program receives and sends
-- with. Logins of the owner role (and superusers), which read the tables
-- anyway, are not bound. MailPassword and SELECT_SENDING call it first.
CREATE OR REPLACE FUNCTION RequireOwnMailAccount(p_id_user integer) RETURNS void
LANGUAGE plpgsql STABLE SET search_path = public, pg_temp AS $$
BEGIN
  IF p_id_user IS NOT DISTINCT FROM CurrentCrmUser()
     OR coalesce((SELECT r.rolsuper FROM pg_roles r WHERE r.rolname = session_user), false)
     OR pg_has_role(session_user, 'tarvix_owner', 'MEMBER') THEN
    RETURN;
  END IF;
  RAISE EXCEPTION USING ERRCODE = '42501',
    MESSAGE = 'Недостаточно прав: настройки почтового ящика и его пароль получает только их пользователь.';
END
$$;
