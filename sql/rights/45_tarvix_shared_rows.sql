-- Whether the CRM user of this connection may see and change the reminders
-- of other users besides those he wrote or that are for him: an
-- administrator; a user whose roles let him choose the user in the reminder
-- journal (tRoleTablePanel.UserMicroVisible); a user with the menu items of
-- the hand-over of reminders and of its return (127, 126), whose windows
-- take any user's.
CREATE OR REPLACE FUNCTION tarvix_others_reminders() RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT CrmAdministrator() OR CrmRightHeld('menu:127') OR CrmRightHeld('menu:126')
      OR EXISTS (SELECT 1 FROM tRoleTablePanel p JOIN tUserRole ur ON ur.id_role = p.id_role
                  WHERE ur.id_user = CurrentCrmUser() AND coalesce(p.UserMicroVisible, 0) = 1)
$$;

-- The letters of the mail store that the CRM user of this connection may
-- not read: those of other users from or to an address that contacts hidden
-- from him (tarvix_hidden_contacts) have and no contact he sees has. None
-- when nothing is hidden from him. Only the letters' numbers leave it,
-- nothing of the hidden contacts: the row security of the store tests each
-- letter against this set, built once per statement from the hidden
-- contacts' addresses.
CREATE OR REPLACE FUNCTION tarvix_hidden_letters() RETURNS SETOF bigint
LANGUAGE plpgsql STABLE SECURITY DEFINER ROWS 100 SET search_path = public, pg_temp AS $$
DECLARE
  v_hidden integer[];
  v_addresses text[];
  v_me integer := CurrentCrmUser();
BEGIN
  IF to_regclass('contact_mail_address') IS NULL OR to_regclass('post_pop3') IS NULL THEN
    RETURN;
  END IF;
  SELECT array_agg(h) INTO v_hidden FROM tarvix_hidden_contacts() h;
  IF v_hidden IS NULL THEN
    RETURN;
  END IF;
  SELECT array_agg(DISTINCT a.address::text) INTO v_addresses
    FROM contact_mail_address a
   WHERE a.id_contacts = ANY (v_hidden)
     AND NOT EXISTS (SELECT 1 FROM contact_mail_address o
                      WHERE o.address = a.address AND NOT (o.id_contacts = ANY (v_hidden)));
  IF v_addresses IS NULL THEN
    RETURN;
  END IF;
  -- Planned for these addresses each time (a cached plan would test each
  -- letter against the whole list one by one).
  RETURN QUERY EXECUTE
    'SELECT p.id FROM post_pop3 p
      WHERE ((lower(btrim(coalesce(p."from", $3))) COLLATE "C") = ANY ($1)
             OR (lower(btrim(coalesce(p."to", $3))) COLLATE "C") = ANY ($1))
        AND p.id_user IS DISTINCT FROM $2'
    USING v_addresses, v_me, ''::varchar;
END
$$;
