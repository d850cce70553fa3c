SELECT tarvix_drop_routine('SELECT_FIELD_COMPONENT');
-- The card elements of a user with their place (the read-only card's older
-- list): the rows and order of SELECT_FIELD_COMPONENT2, first eight columns.
CREATE FUNCTION SELECT_FIELD_COMPONENT(p_id_user integer)
RETURNS TABLE (component varchar, Name varchar, Field varchar, X integer, Y integer, ShowButton smallint,
               LinkGridLevel integer, LinkGridParent integer)
LANGUAGE sql STABLE AS $$
  WITH allowed AS (
    SELECT lower(trim(f.Field)) AS field FROM Field_Name f
     WHERE EXISTS (SELECT 1 FROM tUserRole WHERE id_user = p_id_user AND id_role = 1)
        OR f.id IN (SELECT cr.id_column FROM tColumnRole cr JOIN tUserRole ur ON ur.id_role = cr.id_role
                     WHERE ur.id_user = p_id_user))
  SELECT cd.Component::varchar, (cd.Name || coalesce(cd.NumberName::text, ''))::varchar, cd.Field::varchar,
         PositionComponentX(cd.id, p_id_user), PositionComponentY(cd.id, p_id_user),
         cd.ShowButton::smallint, cd.LinkGridLevel, cd.LinkGridParent
    FROM contacts_design cd
   WHERE cd.id_user = p_id_user
     -- Edits only for the fields the user's roles may see; memos, a field's
     -- guide table and its picture not for a field they may not see.
     AND (CASE WHEN coalesce(cd.Component, '') ILIKE '%edit%'
               THEN lower(trim(cd.Field)) IN (SELECT field FROM allowed)
               WHEN lower(trim(coalesce(cd.Component, ''))) IN ('memo', 'grid', 'sqlimage')
               THEN lower(trim(coalesce(cd.Field, ''))) IN (SELECT field FROM allowed)
                    OR NOT EXISTS (SELECT 1 FROM Field_Name f WHERE lower(trim(f.Field)) = lower(trim(coalesce(cd.Field, ''))))
               ELSE true END)
   ORDER BY cd.Component, (cd.Name || coalesce(cd.NumberName::text, '')) DESC
$$;
