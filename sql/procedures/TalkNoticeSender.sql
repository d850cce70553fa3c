SELECT tarvix_drop_routine('TalkNoticeSender');
-- The CRM user that the server process p_pid of this database logged in as
-- (NULL when none): a receiver of a chat notice checks with it that the
-- notice's sender is the user of the process that sent it.
CREATE FUNCTION TalkNoticeSender(p_pid integer) RETURNS integer
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  RETURN (SELECT s.id_user FROM tSessionUser s
           WHERE s.pid = p_pid
             AND EXISTS (SELECT 1 FROM pg_stat_activity a WHERE a.pid = p_pid AND a.datname = current_database()));
END
$$;
