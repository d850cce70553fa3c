SELECT tarvix_drop_routine('WarReport');
-- The stock balance report: every position with a quantity on hand other
-- than zero, with its name and comment (empty for a position no longer in
-- the nomenclature) and its reserve, by name.
CREATE FUNCTION WarReport()
RETURNS TABLE (id_position bigint, NamePos varchar(250), KOL numeric(18,4), Comment varchar(250), Reserve numeric(18,4))
LANGUAGE sql STABLE AS $$
  SELECT b.id_position, g.NamePos, b.KOL, g.Comment, r.Reserve
    FROM WarehouseBalance() b
    LEFT JOIN nGuide g ON g.id = b.id_position
    LEFT JOIN WarehouseReserve() r ON r.id_position = b.id_position
   WHERE b.KOL <> 0
   ORDER BY g.NamePos NULLS FIRST, b.id_position
$$;
