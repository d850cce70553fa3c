-- The administrators' role holds every item of the main menu. The menu's
-- rows come only with the upgrade, so they are given here, not at every
-- login.
-- step E767
INSERT INTO tMenuRole (id_menu, id_role) SELECT id, 1 FROM tMenu WHERE id NOT IN (SELECT id_menu FROM tMenuRole WHERE id_role = 1 AND id_menu IS NOT NULL);

-- A position's reserve is found through an index: the reserve rule
-- (WarehouseReserve) gives the position as a bigint, which the index on the
-- entry's integer column does not serve.
-- step E768
CREATE INDEX IF NOT EXISTS nWarehouseReserve_position_bigint ON nWarehouseReserve ((id_warehouse::bigint));
