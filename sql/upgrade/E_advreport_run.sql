-- Advanced reports: the guide type of report parameters (the fifth entry of
-- the parameter types, Field_Type_Sql "1"), which template databases carry
-- as row 11 of the type catalogue.
-- step E65
INSERT INTO field_type (id, Field_Type_Sql, Field_Type_Name) SELECT 11, '1', 'справочник' WHERE NOT EXISTS (SELECT 1 FROM field_type WHERE id = 11 OR btrim(Field_Type_Sql) = '1');
SELECT setval(pg_get_serial_sequence('field_type', 'id'), (SELECT max(id) FROM field_type));
