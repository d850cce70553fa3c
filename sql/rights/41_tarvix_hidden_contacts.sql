-- The contacts hidden from the CRM user of this connection: those linked to
-- closed folders only (tarvix_denied_folders). A contact with a link to an
-- open folder is seen there, and one in no folder at all is hidden from
-- nobody. Only routines with the owner's rights use the list; the row rules
-- ask tarvix_contact_hidden for one row at a time, and the contacts' view
-- computes the same set with the owner's rights.
CREATE OR REPLACE FUNCTION tarvix_hidden_contacts() RETURNS SETOF integer
LANGUAGE plpgsql STABLE SECURITY DEFINER ROWS 1000 SET search_path = public, pg_temp AS $$
DECLARE
  d integer[] := tarvix_denied_folders();
BEGIN
  IF cardinality(d) = 0 THEN
    RETURN;
  END IF;
  RETURN QUERY
    SELECT DISTINCT l.id_contacts FROM linksTreeContacts l
     WHERE l.id_tree = ANY (d) AND l.id_contacts IS NOT NULL
       -- A question of the contact's index per link into a closed folder
       -- (OFFSET 0 keeps it so), not a pass over every link.
       AND NOT EXISTS (SELECT 1 FROM linksTreeContacts o
                        WHERE o.id_contacts = l.id_contacts AND NOT coalesce(o.id_tree = ANY (d), false) OFFSET 0);
END
$$;

-- Whether one folder is open to the CRM user of this connection, as
-- tarvix_denied_folders decides it: no folder at or above it is denied to
-- one of his roles (the lowest Den of his roles' rows for it is 0). A member
-- of the administrators' role 1 has every folder open; a connection that has
-- not logged in none.
CREATE OR REPLACE FUNCTION tarvix_folder_open(p_tree integer) RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_user constant integer := CurrentCrmUser();
  v_folder integer := p_tree;
  v_depth integer := 0;
BEGIN
  IF v_user IS NULL THEN
    RETURN false;
  END IF;
  IF EXISTS (SELECT 1 FROM tUserRole a WHERE a.id_user = v_user AND a.id_role = 1) THEN
    RETURN true;
  END IF;
  -- Up to the root (a loop in the tree ends the walk).
  WHILE v_folder IS NOT NULL AND v_depth < 1000 LOOP
    IF EXISTS (SELECT 1 FROM tTreeDen td JOIN tUserRole ur ON ur.id_role = td.id_role
                WHERE td.id_tree = v_folder AND ur.id_user = v_user
               HAVING min(coalesce(td.Den, 0)) = 0) THEN
      RETURN false;
    END IF;
    SELECT t.id_parent INTO v_folder FROM tree t WHERE t.id_tree = v_folder;
    v_depth := v_depth + 1;
  END LOOP;
  RETURN true;
END
$$;

-- Whether one contact is hidden from the CRM user of this connection: it
-- is linked to folders, none of them open to him. The row rules ask it for
-- the row at hand only, never for a list. p_denied is the folders closed to
-- him as the statement computed them once (tarvix_denied_folders): a link
-- into one of them counts as closed, a link into any other folder as open
-- only when that folder is open to him, so a list given by hand tells no
-- more than the true one. A number that is no contact's (above 0, which
-- stands for none) counts as hidden too while any folder is closed to him:
-- asked of every number, it cannot tell a hidden contact from a number
-- nobody has, and lists only the contacts he sees anyway. With no folder
-- closed to him nothing is hidden, neither a contact nor a number.
CREATE OR REPLACE FUNCTION tarvix_contact_hidden(p_id bigint, p_denied integer[]) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT CASE WHEN EXISTS (SELECT 1 FROM Contacts k WHERE k.id_contacts = p_id) THEN
                EXISTS (SELECT 1 FROM linksTreeContacts l WHERE l.id_contacts = p_id)
                AND NOT EXISTS (SELECT 1 FROM linksTreeContacts l
                                 WHERE l.id_contacts = p_id AND NOT coalesce(l.id_tree = ANY (p_denied), false)
                                   AND tarvix_folder_open(l.id_tree))
              ELSE coalesce(p_id > 0, false)
                   AND (coalesce(cardinality(p_denied), 0) > 0 OR cardinality(tarvix_denied_folders()) > 0)
         END
$$;

-- The same question for a row being written (the row rules' check of new
-- and changed rows): asked as things stand at the call, so that a contact
-- that this very statement has added before (a statement that adds the
-- contacts and their links, responsible users or page rows at once) is
-- the contact it is, no number of nobody's. Like tarvix_contact_hidden it
-- answers for a hidden contact as for a number nobody has. PL/pgSQL: a
-- volatile one takes a new snapshot for its expression at every call, and
-- keeps its plan (an SQL wrapper cost three times the question itself).
CREATE OR REPLACE FUNCTION tarvix_contact_hidden_now(p_id bigint, p_denied integer[]) RETURNS boolean
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  RETURN tarvix_contact_hidden(p_id, p_denied);
END
$$;
