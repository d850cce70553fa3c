-- Whether a rights row of a new folder (tTreeDen, the folder has no row
-- yet) repeats the row of the same role on the folder's parent while the
-- company has new folders inherit their parent's rights (SCH.CheckedTree):
-- treeNewNode then copies them, and the user role may write that copy, but
-- no other row of another role, nor the copy when folders do not inherit
-- (row security of tTreeDen).
CREATE OR REPLACE FUNCTION tarvix_tree_rights_inherited(p_id_tree integer, p_id_role integer, p_den integer,
                                                        p_readonly integer) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT tarvix_rights_row_missing('ttreeden', p_id_tree)
     AND coalesce((SELECT s.CheckedTree::integer FROM SCH s ORDER BY s.id LIMIT 1), 0) = 1
     AND EXISTS (SELECT 1 FROM tree t JOIN tTreeDen p ON p.id_tree = t.id_parent
                  WHERE t.id_tree = p_id_tree AND p.id_role = p_id_role
                    AND coalesce(p.Den::integer, 0) = coalesce(p_den, 0)
                    AND coalesce(p.ReadOnly::integer, 0) = coalesce(p_readonly, 0))
$$;
