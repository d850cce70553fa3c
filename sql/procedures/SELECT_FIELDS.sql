SELECT tarvix_drop_routine('SELECT_FIELDS');
-- The fields of a table for the report wizard, numbered id from 1: a page's
-- live columns and its fixed columns, the contact fields on the user's card
-- that the user may see, or the fixed columns of the other tables offered.
-- A name that is neither gives no rows.
CREATE FUNCTION SELECT_FIELDS(p_TableName varchar, p_id_user integer DEFAULT 0)
RETURNS TABLE (id integer, Field varchar, FieldRus varchar, PageName varchar, PageRus varchar, Guide integer)
LANGUAGE plpgsql STABLE AS $$
DECLARE
  t text := lower(btrim(coalesce(p_TableName, '')));
  v_rus varchar;
BEGIN
  CASE t
  WHEN 'contacts' THEN
    RETURN QUERY
    WITH f AS (
      SELECT DISTINCT ON (lower(btrim(fn.Field))) fn.Field, fn.Field_Name, coalesce(fn.Guide, 0)::integer AS g,
             min(cd.id) OVER (PARTITION BY lower(btrim(fn.Field))) AS first_id
        FROM contacts_design cd
        JOIN Field_Name fn ON lower(btrim(fn.Field)) = lower(btrim(cd.Field))
       WHERE cd.id_user = p_id_user
         AND lower(btrim(cd.Component)) IN ('edit', 'dateedit', 'timeedit', 'memo', 'linkedit')
         AND fn.id IN (SELECT a.id FROM AllowedFieldIds(p_id_user) a)
       ORDER BY lower(btrim(fn.Field)), fn.id),
    r AS (
      SELECT f.Field, f.Field_Name AS rus, f.g, f.first_id AS ord FROM f
      UNION ALL
      SELECT 'id_contacts'::varchar, '№'::varchar, 0, 2147483647
       WHERE NOT EXISTS (SELECT 1 FROM f WHERE lower(btrim(f.Field)) = 'id_contacts'))
    SELECT (row_number() OVER (ORDER BY r.ord))::integer, r.Field, r.rus, p_TableName, 'Контакт'::varchar, r.g
      FROM r ORDER BY r.ord;
  WHEN 'projects', 'projects_stage', 'projects_payment' THEN
    RETURN QUERY
    WITH r AS (
      SELECT pf.id::text::varchar AS f, pf.Field AS rus,
             (CASE WHEN coalesce(btrim(pf.GuideName), '') <> '' THEN 1 ELSE 0 END) AS g, pf.id AS ord
        FROM PROJECTS_FIELDS pf
       WHERE lower(btrim(pf.TableName)) = CASE t WHEN 'projects' THEN 'projects' WHEN 'projects_stage' THEN 'stage'
                                                 ELSE 'payment' END
      UNION ALL
      SELECT x.f::varchar, x.rus::varchar, x.g, x.ord FROM (VALUES
        ('id_contacts', '№ контакта', 0, 9000000000001),
        ('DateCreate', 'Дата созд. записи', 0, 9000000000002),
        ('id_user', 'Пользователь', 1, 9000000000003)) x(f, rus, g, ord)
       WHERE t = 'projects' OR x.f <> 'id_contacts')
    SELECT (row_number() OVER (ORDER BY r.ord))::integer, r.f, r.rus, p_TableName,
           (CASE t WHEN 'projects' THEN 'Проекты' WHEN 'projects_stage' THEN '->Этапы (для проектов)'
                   ELSE '->Оплаты (для этапов проектов)' END)::varchar, r.g
      FROM r ORDER BY r.ord;
  WHEN 'historycontacts', 'shadowing_contacts', 'usertask', 'contacts_mguide', 'contacts_additionalinfo' THEN
    RETURN QUERY
    SELECT (row_number() OVER (ORDER BY x.ord))::integer, x.f::varchar, x.rus::varchar, p_TableName, x.page::varchar, x.g
      FROM (VALUES
        ('historycontacts', 1, 'Message', 'Сообщение', 'История контакта', 0),
        ('historycontacts', 2, 'id_contacts', '№ контакта', 'История контакта', 0),
        ('historycontacts', 3, 'date', 'Дата созд. записи', 'История контакта', 0),
        ('historycontacts', 4, 'id_user', 'Пользователь', 'История контакта', 1),
        ('shadowing_contacts', 1, 'Date', 'Дата создания', 'Дополнительно', 0),
        ('shadowing_contacts', 2, 'id_contacts', '№ контакта', 'Дополнительно', 0),
        ('shadowing_contacts', 3, 'user', 'Пользователь', 'Дополнительно', 0),
        ('usertask', 1, 'id_user', 'Пользователь', 'Напоминания', 1),
        ('usertask', 2, 'id_contacts', '№ контакта', 'Напоминания', 0),
        ('usertask', 3, 'DateTime', 'Дата напоминания', 'Напоминания', 0),
        ('usertask', 4, 'IsExecuted', 'Выполнено', 'Напоминания', 0),
        ('usertask', 5, 'notes', 'Тип напоминания', 'Напоминания', 0),
        ('contacts_mguide', 1, 'id_guide', 'Значение', 'Многострочный справочник', 1),
        ('contacts_additionalinfo', 1, 'Name', 'Столбец 1', 'Связанные таблицы', 0),
        ('contacts_additionalinfo', 2, 'Comment', 'Столбец 2', 'Связанные таблицы', 0),
        ('contacts_additionalinfo', 3, 'Comment2', 'Столбец 3', 'Связанные таблицы', 0),
        ('contacts_additionalinfo', 4, 'Comment3', 'Столбец 4', 'Связанные таблицы', 0),
        ('contacts_additionalinfo', 5, 'Comment4', 'Столбец 5', 'Связанные таблицы', 0),
        ('contacts_additionalinfo', 6, 'Comment5', 'Столбец 6', 'Связанные таблицы', 0)) x(tbl, ord, f, rus, page, g)
     WHERE x.tbl = t ORDER BY x.ord;
  ELSE
    SELECT pn.NameRus INTO v_rus FROM PageName pn
     WHERE lower(btrim(pn.Name)) = t AND coalesce(pn.DeletePages, 0) = 0 ORDER BY pn.id LIMIT 1;
    IF v_rus IS NULL THEN
      RETURN;
    END IF;
    RETURN QUERY
    WITH r AS (
      SELECT pf.Field AS f, pf.FieldRus AS rus,
             (CASE WHEN coalesce(btrim(pf.GuideName), '') <> '' THEN 1 ELSE 0 END) AS g, pf.id::bigint AS ord
        FROM PageField pf
       WHERE lower(btrim(pf.PageName)) = t AND coalesce(pf.DeletePages, 0) = 0
      UNION ALL
      SELECT x.f::varchar, x.rus::varchar, x.g, x.ord FROM (VALUES
        ('id_contacts', '№ контакта', 0, 9000000000001),
        ('daterecord', 'Дата созд. записи', 0, 9000000000002),
        ('id_user', 'Пользователь', 1, 9000000000003)) x(f, rus, g, ord))
    SELECT (row_number() OVER (ORDER BY r.ord))::integer, r.f, r.rus, p_TableName, v_rus, r.g
      FROM r ORDER BY r.ord;
  END CASE;
END
$$;
