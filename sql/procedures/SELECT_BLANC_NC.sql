SELECT tarvix_drop_routine('SELECT_BLANC_NC');
-- A user's card elements for copying a card layout: a display name, every
-- column of the design row and TYPE 1, numbered intMyId from 0 by group
-- (fields, Sql labels, labels, panels, notes, links, grids, link grids,
-- dates, times), within a group in table order.
CREATE FUNCTION SELECT_BLANC_NC(p_id_user integer)
RETURNS TABLE (intMyId integer, FName varchar, id integer, Component varchar, Name varchar, NumberName integer, Field varchar, X integer, Y integer, ID_USER integer, ColumnWidth integer, ColumnIndex integer, ColumnVisible smallint, ShowButton smallint, PositionInInspector integer, ItIsNewElement smallint, LinkGridLevel integer, LinkGridParent integer, LinkGridName2 varchar, LinkGridName3 varchar, LinkGridName4 varchar, LinkGridName5 varchar, SqlLabel varchar, LinkGridName6 varchar, LinkGridName7 varchar, LinkGridName8 varchar, "type" smallint)
LANGUAGE plpgsql STABLE AS $$
BEGIN
  RETURN QUERY
  WITH g AS (
    SELECT cd.*, lower(coalesce(cd.Component, '')) AS k FROM contacts_design cd WHERE cd.id_user = p_id_user),
  grouped AS (
    SELECT g.*,
           CASE WHEN g.k LIKE 'edit%' THEN 1
                WHEN g.k LIKE '%label%' AND g.k LIKE '%sql%' THEN 2
                WHEN g.k LIKE '%label%' THEN 3
                WHEN g.k LIKE '%shape%' THEN 4
                WHEN g.k LIKE '%memo%' THEN 5
                WHEN g.k LIKE 'linkedit%' THEN 6
                WHEN g.k LIKE 'grid%' THEN 7
                WHEN g.k LIKE 'linkgrid%' THEN 8
                WHEN g.k LIKE 'dateedit%' THEN 9
                WHEN g.k LIKE 'timeedit%' THEN 10 END AS grp
      FROM g)
  SELECT (row_number() OVER (ORDER BY cd.grp, cd.id) - 1)::integer,
         (CASE cd.grp
            WHEN 1 THEN 'Поле: ' || FieldRusName(p_id_user, btrim(cd.Name) || coalesce(cd.NumberName::text, ''))
            WHEN 2 THEN 'Sql Метка'
            WHEN 3 THEN 'Метка: ' || coalesce(cd.Field, '')
            WHEN 4 THEN 'Панель ' || coalesce(cd.NumberName::text, '')
            WHEN 5 THEN 'Блокнот ' || coalesce(cd.NumberName::text, '')
            WHEN 6 THEN 'Ссылка ' || coalesce(cd.NumberName::text, '')
            WHEN 7 THEN 'Таблица ' || coalesce(cd.NumberName::text, '')
            WHEN 8 THEN 'Связанная таблица ' || coalesce(cd.NumberName::text, '')
            WHEN 9 THEN 'Дата: ' || FieldRusName(p_id_user, btrim(cd.Name) || coalesce(cd.NumberName::text, ''))
            ELSE 'Время: ' || FieldRusName(p_id_user, btrim(cd.Name) || coalesce(cd.NumberName::text, '')) END)::varchar,
         cd.id, cd.Component, cd.Name, cd.NumberName, cd.Field, cd.X, cd.Y, cd.id_user, cd.ColumnWidth, cd.ColumnIndex, cd.ColumnVisible, cd.ShowButton, cd.PositionInInspector, cd.ItIsNewElement, cd.LinkGridLevel, cd.LinkGridParent, cd.LinkGridName2, cd.LinkGridName3, cd.LinkGridName4, cd.LinkGridName5, cd.SqlLabel, cd.LinkGridName6, cd.LinkGridName7, cd.LinkGridName8, 1::smallint
    FROM grouped cd
   WHERE cd.grp IS NOT NULL
   ORDER BY cd.grp, cd.id;
END
$$;
