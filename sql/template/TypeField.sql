SELECT tarvix_drop_routine('TypeField');
-- The type name of the Contacts column of a user's card element ("varchar",
-- "int", "float", "datetime"...), "-1" when the element has no column.
CREATE FUNCTION TypeField(p_id_user integer, p_ComponentName varchar)
RETURNS varchar
LANGUAGE plpgsql STABLE AS $$
DECLARE
  v_type text;
BEGIN
  SELECT sqlserver_type_name(a.atttypid::regtype) INTO v_type
    FROM pg_attribute a
   WHERE a.attrelid = 'contacts'::regclass AND a.attname = lower(CardElementField(p_id_user, p_ComponentName))
     AND a.attnum > 0 AND NOT a.attisdropped;
  RETURN coalesce(v_type, '-1');
END
$$;
