SELECT tarvix_drop_routine('Select_TreeReserve');
-- The contact folders with a user's rights, for the folder pickers. An
-- administrator (role 1, with rights of role 1 stored) gets every folder
-- allowed. Others get the folders their roles have rights for: allowed only
-- when every such role allows it, and every listed folder below a denied one
-- denied too; intLevel is the depth below the highest denied folder (0 for
-- allowed ones). The root folder is named after the company.
CREATE FUNCTION Select_TreeReserve(p_id_user integer)
RETURNS TABLE (id_tree integer, id_parent integer, name varchar, den smallint, intLevel integer)
LANGUAGE plpgsql AS $$
DECLARE
  v_company varchar := substr(current_database(), 4);
  v_level integer := 1;
BEGIN
  IF EXISTS (SELECT 1 FROM tUserRole ur WHERE ur.id_user = p_id_user AND ur.id_role = 1)
     AND EXISTS (SELECT 1 FROM tTreeDen td WHERE td.id_role = 1) THEN
    RETURN QUERY
      SELECT t.id_tree, t.id_parent, CASE WHEN t.id_tree = 1 THEN v_company ELSE t.name END, 1::smallint, 0
        FROM tree t ORDER BY t.id_tree;
    RETURN;
  END IF;

  CREATE TEMP TABLE IF NOT EXISTS tarvix_tree_reserve (id_tree integer PRIMARY KEY, den smallint, lvl integer);
  TRUNCATE tarvix_tree_reserve;
  INSERT INTO tarvix_tree_reserve (id_tree, den, lvl)
    SELECT td.id_tree, min(coalesce(td.Den, 0))::smallint, 0
      FROM tTreeDen td JOIN tUserRole ur ON ur.id_role = td.id_role AND ur.id_user = p_id_user
     GROUP BY td.id_tree;
  UPDATE tarvix_tree_reserve SET lvl = 1 WHERE tarvix_tree_reserve.den = 0;
  -- Listed folders below a folder of the last level go one level deeper.
  LOOP
    UPDATE tarvix_tree_reserve r SET lvl = v_level + 1, den = 0
      FROM tree t
     WHERE t.id_tree = r.id_tree
       AND EXISTS (SELECT 1 FROM tarvix_tree_reserve p WHERE p.id_tree = t.id_parent AND p.lvl = v_level);
    EXIT WHEN NOT FOUND OR v_level > 1000;
    v_level := v_level + 1;
  END LOOP;
  RETURN QUERY
    SELECT t.id_tree, t.id_parent, CASE WHEN t.id_tree = 1 THEN v_company ELSE t.name END, r.den, r.lvl
      FROM tarvix_tree_reserve r JOIN tree t ON t.id_tree = r.id_tree
     ORDER BY t.id_tree;
END
$$;
