SELECT tarvix_drop_routine('ReportFieldCatalog');
-- The tables and fields simple reports may use: the contact fields the user
-- may see, the live pages of the user's roles with their live fields, and the
-- incoming (Post_Database) and sent (Outbox) letters. Every field exists as a
-- column of its table (RealColumn and DataType are the table's own). A NULL
-- user gets everything (the run of a stored report checks against it).
CREATE FUNCTION ReportFieldCatalog(p_id_user integer)
RETURNS TABLE (TableOrd integer, TableName varchar, TableRus varchar, FieldOrd bigint, Field varchar,
               FieldRus varchar, Guide boolean, RealColumn varchar, DataType varchar)
LANGUAGE plpgsql STABLE AS $$
DECLARE
  v_admin boolean := p_id_user IS NULL
    OR EXISTS (SELECT 1 FROM tUserRole ur WHERE ur.id_user = p_id_user AND ur.id_role = 1);
BEGIN
  RETURN QUERY
  WITH tables AS (
    SELECT 0 AS tord, 'Contacts'::varchar AS tname, 'Контакты'::varchar AS trus
    UNION ALL
    SELECT pn.id, pn.Name, pn.NameRus FROM PageName pn
     WHERE coalesce(pn.DeletePages, 0) = 0 AND coalesce(btrim(pn.Name), '') <> ''
       AND (v_admin OR EXISTS (SELECT 1 FROM tUserPage up JOIN tUserRole ur ON ur.id_role = up.id_role
                                WHERE up.id_page = pn.id AND ur.id_user = p_id_user))
    UNION ALL
    SELECT 2147483646, 'Post_Database', 'Входящие письма'
    UNION ALL
    SELECT 2147483647, 'Outbox', 'Исходящие письма'),
  fields AS (
    SELECT 'contacts'::text AS t, fn.id::bigint AS ford, fn.Field AS f, fn.Field_Name AS frus, coalesce(fn.Guide, 0) = 1 AS g
      FROM Field_Name fn
     WHERE coalesce(btrim(fn.Field), '') <> ''
       AND (p_id_user IS NULL OR fn.id IN (SELECT a.id FROM AllowedFieldIds(p_id_user) a))
    UNION ALL
    SELECT 'contacts', 9000000000000, 'id_contacts', '№ контакта', false
     WHERE NOT EXISTS (SELECT 1 FROM Field_Name fn WHERE lower(btrim(fn.Field)) = 'id_contacts')
    UNION ALL
    SELECT lower(btrim(pf.PageName)), pf.id::bigint, pf.Field, pf.FieldRus, coalesce(btrim(pf.GuideName), '') <> ''
      FROM PageField pf WHERE coalesce(pf.DeletePages, 0) = 0
    UNION ALL
    SELECT x.t, x.o, x.f::varchar, x.r::varchar, false FROM (VALUES
      ('post_database', 1, 'from', 'От кого'), ('post_database', 2, 'to', 'Кому'),
      ('post_database', 3, 'Subject', 'Тема письма'), ('post_database', 4, 'Body', 'Текст письма'),
      ('post_database', 5, 'FromDateCreate', 'Дата письма'),
      ('outbox', 1, 'UsFrom', 'От кого'), ('outbox', 2, 'UsTo', 'Кому'), ('outbox', 3, 'Subject', 'Тема письма'),
      ('outbox', 4, 'Body', 'Текст письма'), ('outbox', 5, 'datetime', 'Дата письма')) x(t, o, f, r))
  SELECT tb.tord, tb.tname, tb.trus, fl.ford, btrim(fl.f)::varchar, fl.frus, fl.g,
         c.column_name::varchar, c.data_type::varchar
    FROM tables tb
    JOIN fields fl ON fl.t = lower(btrim(tb.tname))
    JOIN information_schema.columns c
      ON c.table_schema = ANY (current_schemas(false)) AND c.table_name = lower(btrim(tb.tname))
     AND lower(c.column_name) = lower(btrim(fl.f))
   ORDER BY tb.tord, fl.ford;
END
$$;
