SELECT tarvix_drop_routine('spSaveEditTree');
-- The folder-tree editing right of every role shown: Edit_Tree p_edit[i] for
-- the tUserTree row p_ids[i], in one statement.
CREATE FUNCTION spSaveEditTree(p_ids integer[], p_edit smallint[]) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  PERFORM RequireCrmAdministrator();
  UPDATE tUserTree t SET Edit_Tree = coalesce(v.e, 0) FROM unnest(p_ids, p_edit) AS v(id, e) WHERE t.id = v.id;
END
$$;
