-- The administrators' role may use every item of the main menu from the first
-- start on (the client tops this up at each start as well).
INSERT INTO tMenuRole (id_menu, id_role)
  SELECT m.id, 1 FROM tMenu m
   WHERE NOT EXISTS (SELECT 1 FROM tMenuRole r WHERE r.id_role = 1 AND r.id_menu = m.id);
