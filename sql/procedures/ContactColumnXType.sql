SELECT tarvix_drop_routine('ContactColumnXType');
-- The columns of Contacts with the SQL Server type code the designer windows
-- compare (56 int, 127 bigint, 104 bit, 167 varchar, 35 text, 61 datetime,
-- 62 float, 60 money, 34 image; 0 for any other type).
CREATE FUNCTION ContactColumnXType() RETURNS TABLE (Field varchar, xtype integer)
LANGUAGE plpgsql STABLE AS $$
BEGIN
  RETURN QUERY
  SELECT a.attname::varchar,
         CASE sqlserver_type_name(a.atttypid::regtype)
           WHEN 'int' THEN 56 WHEN 'bigint' THEN 127 WHEN 'bit' THEN 104 WHEN 'varchar' THEN 167
           WHEN 'text' THEN 35 WHEN 'datetime' THEN 61 WHEN 'float' THEN 62 WHEN 'money' THEN 60
           WHEN 'image' THEN 34 ELSE 0 END
    FROM pg_attribute a
   WHERE a.attrelid = to_regclass('contacts') AND a.attnum > 0 AND NOT a.attisdropped;
END
$$;
