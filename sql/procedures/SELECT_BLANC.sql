SELECT tarvix_drop_routine('SELECT_BLANC');
-- The older list of a user's card elements: the field elements ("Поле: "
-- and the caption the user sees), then the labels ("Метка: " and the text),
-- with every column of the design row and TYPE 1, numbered intMyId from 0.
CREATE FUNCTION SELECT_BLANC(p_id_user integer)
RETURNS TABLE (intMyId integer, FName varchar, id integer, Component varchar, Name varchar, NumberName integer, Field varchar, X integer, Y integer, ID_USER integer, ColumnWidth integer, ColumnIndex integer, ColumnVisible smallint, ShowButton smallint, PositionInInspector integer, ItIsNewElement smallint, LinkGridLevel integer, LinkGridParent integer, LinkGridName2 varchar, LinkGridName3 varchar, LinkGridName4 varchar, LinkGridName5 varchar, SqlLabel varchar, LinkGridName6 varchar, LinkGridName7 varchar, LinkGridName8 varchar, "type" smallint)
LANGUAGE plpgsql STABLE AS $$
BEGIN
  RETURN QUERY
  WITH grouped AS (
    SELECT cd.*, 1 AS grp FROM contacts_design cd
     WHERE cd.id_user = p_id_user AND lower(coalesce(cd.Component, '')) LIKE '%edit%'
    UNION ALL
    SELECT cd.*, 2 FROM contacts_design cd
     WHERE cd.id_user = p_id_user AND lower(coalesce(cd.Component, '')) LIKE '%label%')
  SELECT (row_number() OVER (ORDER BY cd.grp, cd.id) - 1)::integer,
         (CASE cd.grp WHEN 1 THEN 'Поле: ' || FieldRusName(p_id_user, btrim(cd.Name) || coalesce(cd.NumberName::text, ''))
                      ELSE 'Метка: ' || coalesce(cd.Field, '') END)::varchar,
         cd.id, cd.Component, cd.Name, cd.NumberName, cd.Field, cd.X, cd.Y, cd.id_user, cd.ColumnWidth, cd.ColumnIndex, cd.ColumnVisible, cd.ShowButton, cd.PositionInInspector, cd.ItIsNewElement, cd.LinkGridLevel, cd.LinkGridParent, cd.LinkGridName2, cd.LinkGridName3, cd.LinkGridName4, cd.LinkGridName5, cd.SqlLabel, cd.LinkGridName6, cd.LinkGridName7, cd.LinkGridName8, 1::smallint
    FROM grouped cd
   ORDER BY cd.grp, cd.id;
END
$$;
