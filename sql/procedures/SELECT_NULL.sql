SELECT tarvix_drop_routine('SELECT_NULL');
-- The contacts whose field is empty. p_id above 0: the rows of the page table
-- p_PageEngName with their contacts, else the contacts themselves. The test
-- follows the column's type when p_Field is a contact field listed in
-- Field_Name (a page column is tested as text): a date before 1 January
-- 1910 or none; a text blank or none; an int, float or bigint 0 or none; a
-- picture of length 0 (no picture is not an empty one); other types list
-- nothing. T names the contact as every list of the session's user does
-- (ContactTitleSql; p_FieldVsName is kept for its callers), id_tree one of
-- its folders (null in none); equal rows once.
CREATE FUNCTION SELECT_NULL(p_id integer, p_Field varchar, p_PageEngName varchar, p_FieldVsName varchar)
RETURNS TABLE (id_contacts integer, T text, id_tree integer)
LANGUAGE plpgsql STABLE AS $$
DECLARE
  v_table name;
  v_col name;
  v_type regtype;
  v_src text;
  v_value text;
  v_test text;
BEGIN
  IF coalesce(p_id, 0) > 0 THEN
    SELECT cl.relname INTO v_table FROM pg_class cl
     WHERE cl.relname = lower(trim(p_PageEngName)) AND cl.relnamespace = 'public'::regnamespace AND cl.relkind = 'r'
       AND EXISTS (SELECT 1 FROM PageName pn WHERE lower(trim(pn.Name)) = lower(trim(p_PageEngName)));
  ELSE
    v_table := 'contacts';
  END IF;
  IF v_table IS NULL THEN
    RETURN;
  END IF;
  SELECT a.attname, a.atttypid::regtype INTO v_col, v_type FROM pg_attribute a
   WHERE a.attrelid = format('public.%I', v_table)::regclass AND a.attname = lower(trim(p_Field))
     AND a.attnum > 0 AND NOT a.attisdropped;
  IF v_col IS NULL THEN
    RETURN;
  END IF;
  IF NOT (v_table = 'contacts' AND EXISTS (SELECT 1 FROM Field_Name fn WHERE lower(trim(fn.Field)) = v_col)) THEN
    v_type := 'text'::regtype;
  END IF;
  v_src := CASE WHEN v_table = 'contacts' THEN 'Contacts k'
                ELSE format('%I s JOIN Contacts k ON k.id_contacts = s.id_contacts', v_table) END;
  v_value := CASE WHEN v_table = 'contacts' THEN format('k.%I', v_col) ELSE format('s.%I', v_col) END;
  v_test := CASE
    WHEN v_type IN ('timestamp without time zone'::regtype, 'timestamp with time zone'::regtype, 'date'::regtype)
      THEN format('coalesce(%s::timestamp, ''1900-01-01'') < ''1910-01-01''', v_value)
    WHEN v_type IN ('text'::regtype, 'character varying'::regtype, 'character'::regtype)
      THEN format('rtrim(coalesce(%s::text, '''')) = ''''', v_value)
    WHEN v_type IN ('integer'::regtype, 'bigint'::regtype, 'double precision'::regtype, 'real'::regtype)
      THEN format('coalesce(%s, 0) = 0', v_value)
    WHEN v_type = 'bytea'::regtype
      THEN format('octet_length(%s) = 0', v_value)
    ELSE 'false' END;

  RETURN QUERY EXECUTE
    'SELECT DISTINCT k.id_contacts, ' || ContactTitleSql('k') || ', '
    || '(SELECT min(l.id_tree) FROM linksTreeContacts l WHERE l.id_contacts = k.id_contacts) '
    || 'FROM ' || v_src || ' WHERE ' || v_test;
END
$$;
