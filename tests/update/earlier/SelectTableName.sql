-- SelectTableName as the release before the in-place upgrades installed it: the source that release carried.
SELECT tarvix_drop_routine('SelectTableName');
-- The tables the report wizard offers: a report's own tables, or (for a new
-- report or one without tables) the live pages granted to the user's first
-- role, then the nine fixed tables that are not listed yet. Numbered id_key
-- from 1: the pages and the first six fixed tables by name, the project
-- tables last.
CREATE FUNCTION SelectTableName(p_id_advreport integer DEFAULT 0, p_id_user integer DEFAULT 0)
RETURNS TABLE (id integer, Name varchar, NameRus varchar, "Type" integer, id_key integer)
LANGUAGE plpgsql STABLE AS $$
DECLARE
  v_role integer;
BEGIN
  v_role := coalesce((SELECT ur.id_role FROM tUserRole ur WHERE ur.id_user = p_id_user ORDER BY ur.id LIMIT 1), 0);
  RETURN QUERY
  WITH report AS (
    SELECT t.id, t.Name, t.NameRus, coalesce(t.Type, 0)::integer AS typ FROM AdvReportTable t
     WHERE coalesce(p_id_advreport, 0) > 0 AND t.id_advreport = p_id_advreport),
  chosen AS (
    SELECT * FROM report
    UNION ALL
    SELECT pn.id, pn.Name, pn.NameRus, 0 FROM PageName pn
     WHERE NOT EXISTS (SELECT 1 FROM report) AND coalesce(pn.DeletePages, 0) = 0
       AND EXISTS (SELECT 1 FROM tUserPage up WHERE up.id_page = pn.id AND up.id_role = v_role)),
  fixed AS (
    SELECT x.id, x.n::varchar AS Name, x.r::varchar AS NameRus, 0 AS typ FROM (VALUES
      (-1, 'Contacts', 'Контакты'), (-2, 'historycontacts', 'История контакта'), (-3, 'UserTask', 'Напоминания'),
      (-4, 'shadowing_contacts', 'Дополнительно'), (-5, 'Contacts_mGuide', 'Многострочный справочник'),
      (-6, 'Contacts_AdditionalInfo', 'Связанные таблицы'), (-7, 'PROJECTS', 'Проекты->'),
      (-8, 'PROJECTS_Stage', '->Этапы (для проектов)'), (-9, 'PROJECTS_Payment', '->Оплаты (для этапов проектов)')) x(id, n, r)
     WHERE NOT EXISTS (SELECT 1 FROM chosen c WHERE lower(btrim(c.Name)) = lower(x.n))),
  alltables AS (SELECT * FROM chosen UNION ALL SELECT * FROM fixed)
  SELECT a.id, a.Name, a.NameRus, a.typ,
         (row_number() OVER (ORDER BY (a.id < -6), CASE WHEN a.id >= -6 THEN a.Name END, a.id DESC))::integer
    FROM alltables a
   ORDER BY 5;
END
$$;
