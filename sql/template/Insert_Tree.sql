SELECT tarvix_drop_routine('Insert_Tree');
-- A new folder under p_id_parent; p_number: its id. The caller grants the
-- rights. The parent's row is held (FOR KEY SHARE) until the commit, so a
-- parent deleted meanwhile raises SQLSTATE TXT01 instead of leaving the new
-- folder unreachable.
CREATE FUNCTION Insert_Tree(p_name varchar, p_id_parent integer, p_id_user integer,
                            INOUT p_number integer DEFAULT NULL)
LANGUAGE plpgsql AS $$
BEGIN
  -- The acting user is the connection's CRM user (ActingCrmUser).
  p_id_user := ActingCrmUser(p_id_user);
  IF coalesce(p_id_parent, 0) <> 0 THEN
    PERFORM 1 FROM tree t WHERE t.id_tree = p_id_parent FOR KEY SHARE;
    IF NOT FOUND THEN
      RAISE EXCEPTION USING ERRCODE = 'TXT01',
        MESSAGE = format('Ветка № %s удалена другим пользователем. Новая ветка не создана.', p_id_parent);
    END IF;
  END IF;
  INSERT INTO tree (name, id_parent, id_user) VALUES (p_name, p_id_parent, p_id_user)
    RETURNING id_tree INTO p_number;
END
$$;
