SELECT tarvix_drop_routine('MySqlValueError');
-- Why a text cannot be written into a column of type p_type (with its
-- modifier p_typmod, as pg_attribute holds them): the SQLSTATE, a blank and
-- the server's message (the client words the state for the user), NULL when
-- it can (and for NULL). A text longer than a varchar or char column
-- takes is refused as the column refuses it, not cut as a cast would.
CREATE FUNCTION MySqlValueError(p_value text, p_type regtype, p_typmod integer)
RETURNS text
LANGUAGE plpgsql STABLE AS $$
BEGIN
  IF p_value IS NULL THEN
    RETURN NULL;
  END IF;
  IF p_type IN ('character varying'::regtype, 'character'::regtype) AND p_typmod > 4
     AND length(CASE WHEN p_type = 'character'::regtype THEN rtrim(p_value) ELSE p_value END) > p_typmod - 4 THEN
    RETURN format('22001 value too long for type %s', format_type(p_type, p_typmod));
  END IF;
  EXECUTE format('SELECT %L::%s', p_value, format_type(p_type, p_typmod));
  RETURN NULL;
EXCEPTION WHEN data_exception THEN
  RETURN SQLSTATE || ' ' || SQLERRM;
END
$$;
