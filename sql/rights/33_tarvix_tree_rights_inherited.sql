-- Whether a rights row of a new folder (tTreeDen, the folder has no row
-- yet) repeats the row of the same role on the folder's parent: a new folder
-- inherits its parent's rights when the company says so (treeNewNode), and
-- the user role may write that copy, but no other row of another role (row
-- security of tTreeDen).
CREATE OR REPLACE FUNCTION tarvix_tree_rights_inherited(p_id_tree integer, p_id_role integer, p_den integer,
                                                        p_readonly integer) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT tarvix_rights_row_missing('ttreeden', p_id_tree)
     AND EXISTS (SELECT 1 FROM tree t JOIN tTreeDen p ON p.id_tree = t.id_parent
                  WHERE t.id_tree = p_id_tree AND p.id_role = p_id_role
                    AND coalesce(p.Den::integer, 0) = coalesce(p_den, 0)
                    AND coalesce(p.ReadOnly::integer, 0) = coalesce(p_readonly, 0))
$$;
