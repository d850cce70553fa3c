SELECT tarvix_drop_routine('SELECT_ShowBlanc');
-- The card elements of a user with their guide buttons and read-only marks,
-- without values (the read-only card's older list).
CREATE FUNCTION SELECT_ShowBlanc(p_id_user integer)
RETURNS TABLE ("key" integer, ComponentName varchar, Field varchar, ShowButton smallint, OnlyRead smallint)
LANGUAGE sql STABLE AS $$
  WITH is_admin AS (SELECT EXISTS (SELECT 1 FROM tUserRole WHERE id_user = p_id_user AND id_role = 1) AS yes)
  SELECT (row_number() OVER (ORDER BY cd.id) - 1)::integer,
         (trim(cd.Name) || trim(coalesce(cd.NumberName::text, '')))::varchar,
         cd.Field::varchar,
         (CASE WHEN coalesce(cd.ShowButton, 0) = 0 AND coalesce(fn.Guide, 0) = 1 THEN 1
               ELSE coalesce(cd.ShowButton, 0) END)::smallint,
         (CASE WHEN (SELECT yes FROM is_admin) THEN 0
               ELSE coalesce((SELECT max(coalesce(cr.OnlyRead, 0)) FROM tColumnRole cr
                                JOIN tUserRole ur ON ur.id_role = cr.id_role
                               WHERE ur.id_user = p_id_user AND cr.id_column = fn.id), 0) END)::smallint
    FROM contacts_design cd
    LEFT JOIN LATERAL (SELECT f.id, f.Guide FROM Field_Name f
                        WHERE lower(trim(f.Field)) = lower(trim(cd.Field)) ORDER BY f.id LIMIT 1) fn ON true
   WHERE cd.id_user = p_id_user
     AND lower(trim(cd.Component)) IN ('edit', 'dateedit', 'timeedit', 'label', 'memo', 'linkedit',
                                       'grid', 'linkgrid', 'sqllabel')
   ORDER BY cd.id
$$;
