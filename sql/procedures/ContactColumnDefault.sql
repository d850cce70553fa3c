SELECT tarvix_drop_routine('ContactColumnDefault');
-- The default of a new contact field of that column type (as ColumnTypeSql
-- gives it): the type's empty value, so that the field is NOT NULL and rows
-- that exist are not rewritten: 0 for numbers, the empty date 01.01.1900 for
-- dates, '' for every other type.
CREATE FUNCTION ContactColumnDefault(p_type text) RETURNS text
LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE WHEN p_type IN ('integer', 'bigint', 'smallint', 'double precision') OR p_type LIKE 'numeric%' THEN '0'
              WHEN p_type = 'timestamp' THEN '1900-01-01 00:00:00'
              ELSE '' END
$$;
