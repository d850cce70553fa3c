SELECT tarvix_drop_routine('TalkNotify');
-- The chat's notice to the clients listening on this company database
-- (channel tarvix_talk): the company as the database selector shows it
-- (the name without "CRM"), the sender, the recipient (the sender himself:
-- to all) and the text, apart by one CR. The sender is the CRM user this
-- connection logged in as, never a value of the caller's; a connection that
-- has not logged in sends nothing.
CREATE FUNCTION TalkNotify(p_recipient integer, p_message varchar) RETURNS void
LANGUAGE plpgsql SET search_path = public, pg_temp AS $$
DECLARE
  v_sender integer := CurrentCrmUser();
BEGIN
  IF v_sender IS NULL THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'The connection has not logged in as a CRM user';
  END IF;
  PERFORM pg_notify('tarvix_talk',
                    substr(current_database(), 4) || chr(13) || v_sender::text || chr(13)
                    || coalesce(p_recipient, v_sender)::text || chr(13) || left(coalesce(p_message, ''), 250));
END
$$;
