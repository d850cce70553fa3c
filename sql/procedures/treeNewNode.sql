SELECT tarvix_drop_routine('treeNewNode');
-- A new folder under p_id_parent with its rights: a copy of the parent's
-- rights when the company inherits folder rights (SCH.CheckedTree), else an
-- open row for each role of the creating user; the administrators' role 1
-- has it open in either case. The parent's row is held
-- (FOR KEY SHARE) until the commit, so a parent deleted meanwhile by another
-- user (DELETE_TREE_FOLDER) raises SQLSTATE TXT01 instead of leaving the new
-- folder unreachable.
CREATE FUNCTION treeNewNode(p_name varchar, p_id_parent integer, p_id_user integer,
                            INOUT p_NewId_Tree integer DEFAULT NULL)
LANGUAGE plpgsql AS $$
BEGIN
  -- The acting user is the connection's CRM user (ActingCrmUser).
  p_id_user := ActingCrmUser(p_id_user);
  IF coalesce(p_id_parent, 0) <> 0 THEN
    PERFORM 1 FROM tree t WHERE t.id_tree = p_id_parent FOR KEY SHARE;
    -- A folder closed to the user is seen, but not held (the tree's row
    -- security): nothing is made in it.
    IF NOT FOUND AND EXISTS (SELECT 1 FROM tree t WHERE t.id_tree = p_id_parent) THEN
      RAISE EXCEPTION USING ERRCODE = '42501',
        MESSAGE = format('Недостаточно прав: ветка № %s закрыта для Вас. Новая ветка не создана.', p_id_parent);
    END IF;
    IF NOT FOUND THEN
      RAISE EXCEPTION USING ERRCODE = 'TXT01',
        MESSAGE = format('Ветка № %s удалена другим пользователем. Новая ветка не создана.', p_id_parent);
    END IF;
  END IF;
  INSERT INTO tree (name, id_parent, id_user) VALUES (p_name, p_id_parent, p_id_user)
    RETURNING id_tree INTO p_NewId_Tree;
  IF coalesce((SELECT s.CheckedTree FROM SCH s ORDER BY s.id LIMIT 1), 0) = 1 THEN
    INSERT INTO tTreeDen (id_role, id_tree, Den, ReadOnly)
      SELECT td.id_role, p_NewId_Tree, td.Den, td.ReadOnly FROM tTreeDen td WHERE td.id_tree = p_id_parent;
  ELSE
    INSERT INTO tTreeDen (id_role, id_tree, Den)
      SELECT DISTINCT ur.id_role, p_NewId_Tree, 1 FROM tUserRole ur WHERE ur.id_user = p_id_user;
  END IF;
  -- The administrators see every folder at once.
  INSERT INTO tTreeDen (id_role, id_tree, Den, ReadOnly)
    SELECT 1, p_NewId_Tree, 1, 0
     WHERE NOT EXISTS (SELECT 1 FROM tTreeDen td WHERE td.id_tree = p_NewId_Tree AND td.id_role = 1);
END
$$;
