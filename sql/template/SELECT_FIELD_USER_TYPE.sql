SELECT tarvix_drop_routine('SELECT_FIELD_USER_TYPE');
-- The contact fields a user can use in filters (those of SELECT_FIELD_NAME)
-- with the kind of value each holds, in caption order.
CREATE FUNCTION SELECT_FIELD_USER_TYPE(p_id_user integer)
RETURNS TABLE (Field varchar, Field_name varchar, strType varchar)
LANGUAGE sql STABLE AS $$
  SELECT f.Field, f.Field_Name,
         (CASE WHEN f.Guide = 1 THEN 'справочник'
               ELSE CASE t.typcategory WHEN 'S' THEN 'строка'
                                       WHEN 'D' THEN 'дата'
                                       WHEN 'N' THEN CASE WHEN t.typname IN ('int2', 'int4', 'int8') THEN 'целое'
                                                          ELSE 'дробное' END
                                       WHEN 'B' THEN 'логическое'
                                       ELSE format_type(a.atttypid, a.atttypmod) END
          END)::varchar
    FROM SELECT_FIELD_NAME(p_id_user) f
    JOIN pg_attribute a ON a.attrelid = 'contacts'::regclass AND a.attname = lower(f.Field)
                       AND a.attnum > 0 AND NOT a.attisdropped
    JOIN pg_type t ON t.oid = a.atttypid
   ORDER BY f."key"
$$;
