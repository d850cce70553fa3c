SELECT tarvix_drop_routine('SELECT_TREEROLE');
-- The folder rights of a role, brought up to date first (once, also for two
-- callers at once): rows of folders that no longer exist go (every role); a
-- missing ReadOnly becomes 0; the administrators' role 1 is allowed every
-- folder, read-write; a folder the role has no row for is added allowed.
-- Result by folder: the role's rows with the folder's name and parent; the
-- top folder (parent 0) is named after the company database without its
-- first three letters ("CRM").
CREATE FUNCTION SELECT_TREEROLE(p_id_role integer)
RETURNS TABLE (id bigint, id_role integer, id_tree integer, Den smallint, ReadOnly smallint, name varchar,
               id_parent integer)
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  -- It completes rights rows: an administrator's call, with the owner's rights.
  PERFORM RequireCrmAdministrator();
  PERFORM pg_advisory_xact_lock(7720, hashtext('tTreeDen'));
  DELETE FROM tTreeDen td WHERE NOT EXISTS (SELECT 1 FROM tree t WHERE t.id_tree = td.id_tree);
  UPDATE tTreeDen td SET ReadOnly = 0 WHERE td.id_role = p_id_role AND td.ReadOnly IS NULL;
  IF p_id_role = 1 THEN
    UPDATE tTreeDen td SET Den = 1, ReadOnly = 0
     WHERE td.id_role = 1 AND (td.Den = 0 OR td.ReadOnly = 1 OR td.ReadOnly IS NULL);
  END IF;
  INSERT INTO tTreeDen (id_role, id_tree, Den, ReadOnly)
    SELECT p_id_role, t.id_tree, 1, 0 FROM tree t
     WHERE NOT EXISTS (SELECT 1 FROM tTreeDen td WHERE td.id_role = p_id_role AND td.id_tree = t.id_tree)
     ORDER BY t.id_tree;
  RETURN QUERY
    SELECT td.id, td.id_role, td.id_tree, td.Den, td.ReadOnly,
           (CASE WHEN t.id_parent = 0 THEN substr(current_database(), 4) ELSE t.name END)::varchar,
           t.id_parent
      FROM tTreeDen td JOIN tree t ON t.id_tree = td.id_tree
     WHERE td.id_role = p_id_role
     ORDER BY td.id_tree, td.id;
END
$$;
