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
-- letter against this set, built once per statement. Its cost follows the
-- hidden contacts, not the number of all contacts or letters: first the
-- letters of others from or to any address of a hidden contact (their
-- addresses through the index of contacts, the letters through the
-- letters' address indexes, by sender and by addressee apart), then only
-- the addresses of those letters are tested for a contact he sees, once
-- each, against the hidden contacts hashed. The address list is handed to
-- the letters' indexes as a value the planner does not count (a subquery):
-- counted, a long list made it read every letter and test it against the
-- list (40-90 ms instead of 5-10 for 2,700 addresses and 50,000 letters).
CREATE OR REPLACE FUNCTION tarvix_hidden_letters() RETURNS SETOF bigint
LANGUAGE plpgsql STABLE SECURITY DEFINER ROWS 100 SET search_path = public, pg_temp AS $$
DECLARE
  v_hidden integer[];
  v_letters bigint[];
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
  -- Planned for these contacts each time (a cached plan guesses the size
  -- of the list).
  EXECUTE
    'WITH k AS (SELECT array_agg(c.address::text) AS a FROM contact_mail_address c WHERE c.id_contacts = ANY ($1))
     SELECT array_agg(l.id), array_agg(l.address)
       FROM (SELECT p.id, lower(btrim(coalesce(p."from", $3))) AS address FROM post_pop3 p
              WHERE (lower(btrim(coalesce(p."from", $3))) COLLATE "C") = ANY ((SELECT k.a FROM k)::text[])
                AND p.id_user IS DISTINCT FROM $2
             UNION ALL
             SELECT p.id, lower(btrim(coalesce(p."to", $3))) FROM post_pop3 p
              WHERE (lower(btrim(coalesce(p."to", $3))) COLLATE "C") = ANY ((SELECT k.a FROM k)::text[])
                AND p.id_user IS DISTINCT FROM $2) l'
    INTO v_letters, v_addresses USING v_hidden, v_me, ''::varchar;
  IF v_letters IS NULL THEN
    RETURN;
  END IF;
  RETURN QUERY EXECUTE
    'SELECT DISTINCT l.id FROM unnest($1, $2) l (id, address)
      WHERE NOT ((l.address COLLATE "C") IN (SELECT o.address FROM contact_mail_address o
                                             WHERE o.address = ANY ((SELECT array_agg(DISTINCT k COLLATE "C")
                                                                       FROM unnest($2) k)::text[])
                                               AND NOT (o.id_contacts IN (SELECT unnest($3)))))'
    USING v_letters, v_addresses, v_hidden;
END
$$;

-- How the mail store's row rule and the unsorted view tell the letters of
-- others that the CRM user of this connection reads, asked once per
-- statement: 0 every letter (no folder is closed to him) and the index of
-- addresses shows him every address; 1 folders are closed to him and the
-- index shows him the addresses of the contacts he sees, so that it tells
-- his letters; 2 folders are closed to him and the index shows him no
-- address (the e-mail field is hidden from him, or there is none), so that
-- letters of contacts are looked up among those he reads, which compare
-- the addresses with the owner's rights (tarvix_mail_letters_read);
-- 3 every letter, while the index shows him no address.
CREATE OR REPLACE FUNCTION tarvix_mail_letters_rule() RETURNS integer
LANGUAGE plpgsql STABLE AS $$
DECLARE
  v_no_index constant boolean := tarvix_mail_field() IS NULL OR tarvix_mail_field_hidden();
BEGIN
  IF coalesce(cardinality(tarvix_denied_folders()), 0) = 0 THEN
    RETURN CASE WHEN v_no_index THEN 3 ELSE 0 END;
  END IF;
  RETURN CASE WHEN v_no_index THEN 2 ELSE 1 END;
END
$$;

-- Whether the address of one letter of the mail store (p_field 'from' or
-- 'to'; any other: none) hides the letter from the CRM user of this
-- connection: the address belongs to contacts hidden from him
-- (tarvix_contact_hidden, with the folders closed to him as the statement
-- computed them) and to no contact he sees, and the letter is another
-- user's (or no one's). The mail store's row rule asks it for the row at
-- hand only, and only for an address that no contact he sees has. A
-- number that is no letter's counts as hidden while any folder is closed
-- to him, so that asking it of every number lists only the letters he reads
-- anyway.
CREATE OR REPLACE FUNCTION tarvix_letter_hidden(p_id bigint, p_denied integer[], p_field text) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT coalesce((
    SELECT EXISTS (SELECT 1 FROM contact_mail_address m
                    WHERE m.address = a.k AND tarvix_contact_hidden(m.id_contacts, p_denied))
       AND NOT EXISTS (SELECT 1 FROM contact_mail_address m
                        WHERE m.address = a.k AND NOT tarvix_contact_hidden(m.id_contacts, p_denied))
       AND p.id_user IS DISTINCT FROM CurrentCrmUser()
      FROM post_pop3 p
     CROSS JOIN LATERAL (SELECT CASE p_field WHEN 'from' THEN p.from_key WHEN 'to' THEN p.to_key END AS k) a
     WHERE p.id = p_id),
    coalesce(p_id > 0, false) AND (coalesce(cardinality(p_denied), 0) > 0 OR cardinality(tarvix_denied_folders()) > 0))
$$;
