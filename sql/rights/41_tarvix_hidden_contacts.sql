-- The contacts hidden from the CRM user of this connection: those linked to
-- closed folders only (tarvix_denied_folders). A contact with a link to an
-- open folder is seen there, and one in no folder at all is hidden from
-- nobody. The row security of the contact tables tests a row against this
-- set through a hash built once per statement.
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
       AND NOT EXISTS (SELECT 1 FROM linksTreeContacts o
                        WHERE o.id_contacts = l.id_contacts AND NOT coalesce(o.id_tree = ANY (d), false));
END
$$;
