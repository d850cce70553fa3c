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

-- The mail addresses of the contacts hidden from the CRM user of this
-- connection (tarvix_hidden_contacts) that no contact he sees has: a letter
-- from or to one of them is a hidden contact's letter. None when nothing is
-- hidden from him.
CREATE OR REPLACE FUNCTION tarvix_hidden_mail_addresses() RETURNS SETOF text
LANGUAGE plpgsql STABLE SECURITY DEFINER ROWS 100 SET search_path = public, pg_temp AS $$
DECLARE
  v_hidden integer[];
BEGIN
  IF to_regclass('contact_mail_address') IS NULL THEN
    RETURN;
  END IF;
  SELECT array_agg(h) INTO v_hidden FROM tarvix_hidden_contacts() h;
  IF v_hidden IS NULL THEN
    RETURN;
  END IF;
  RETURN QUERY
    WITH h AS MATERIALIZED (SELECT DISTINCT x AS id FROM unnest(v_hidden) x)
    SELECT a.address::text FROM contact_mail_address a WHERE EXISTS (SELECT 1 FROM h WHERE h.id = a.id_contacts)
    EXCEPT
    SELECT a.address::text FROM contact_mail_address a WHERE NOT EXISTS (SELECT 1 FROM h WHERE h.id = a.id_contacts);
END
$$;
