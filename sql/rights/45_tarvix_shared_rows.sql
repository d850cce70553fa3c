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
-- letter against this set, built once per statement. The addresses are
-- found through the address index, so their cost follows the hidden
-- contacts, not the number of all contacts: the hidden contacts' addresses
-- contact by contact, each tested by address for a contact outside them.
-- The letters of those addresses are asked by sender and by addressee
-- apart, so that each may go through its own address index. The list is
-- handed over as a value the planner does not count (a subquery): counted,
-- a long list made it read every letter and test it against the list, or
-- hash the list and test every letter (40-90 ms instead of 5-10 for 2,700
-- addresses and 50,000 letters).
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
  -- Planned for these contacts and addresses each time (a cached plan
  -- guesses the sizes of the lists); a hidden contact's addresses are
  -- looked up contact by contact, as a contact has few.
  EXECUTE
    'SELECT array_agg(a.address::text)
       FROM (SELECT DISTINCT m.address
               FROM unnest($1) h (id),
                    LATERAL (SELECT c.address FROM contact_mail_address c WHERE c.id_contacts = h.id OFFSET 0) m) a
      WHERE NOT coalesce((SELECT true FROM contact_mail_address o
                           WHERE o.address = a.address AND NOT (o.id_contacts = ANY ($1)) LIMIT 1), false)'
    INTO v_addresses USING v_hidden;
  IF v_addresses IS NULL THEN
    RETURN;
  END IF;
  RETURN QUERY EXECUTE
    'SELECT p.id FROM post_pop3 p
      WHERE (lower(btrim(coalesce(p."from", $3))) COLLATE "C") = ANY ((SELECT $1)::text[]) AND p.id_user IS DISTINCT FROM $2
     UNION
     SELECT p.id FROM post_pop3 p
      WHERE (lower(btrim(coalesce(p."to", $3))) COLLATE "C") = ANY ((SELECT $1)::text[]) AND p.id_user IS DISTINCT FROM $2'
    USING v_addresses, v_me, ''::varchar;
END
$$;
