-- The contact folders closed to the CRM user of this connection, as the
-- folder pickers compute them: a folder is closed when one of the user's
-- roles has a row for it that does not allow it (the lowest Den of his roles'
-- rows is 0), and every folder below a closed one is closed too. A member of
-- the administrators' role 1 has every folder open; a connection that has
-- not logged in has every folder closed. Called once per statement by the
-- row security of the contact tables (an init plan), never per row.
-- PL/pgSQL, so that the statement is planned once per connection, not at
-- every call: the row rules of one statement call it several times.
CREATE OR REPLACE FUNCTION tarvix_denied_folders() RETURNS integer[]
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_user constant integer := CurrentCrmUser();
  v_folders integer[];
BEGIN
  WITH RECURSIVE closed AS (
    SELECT t.id_tree FROM tree t WHERE v_user IS NULL
    UNION ALL
    SELECT td.id_tree
      FROM tTreeDen td JOIN tUserRole ur ON ur.id_role = td.id_role
     WHERE ur.id_user = v_user
       AND NOT EXISTS (SELECT 1 FROM tUserRole a WHERE a.id_user = ur.id_user AND a.id_role = 1)
     GROUP BY td.id_tree
    HAVING min(coalesce(td.Den, 0)) = 0
  ), below AS (
    SELECT id_tree FROM closed
    UNION
    SELECT t.id_tree FROM tree t JOIN below b ON t.id_parent = b.id_tree
  )
  SELECT coalesce(array_agg(id_tree ORDER BY id_tree), '{}') INTO v_folders FROM below;
  RETURN v_folders;
END
$$;
