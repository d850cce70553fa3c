SELECT tarvix_drop_routine('Insert_SHBTable');
-- Keeps a page row as the user's template of that page: one row per live
-- column that is neither a picture nor a long text, with the cell as text;
-- a date cell is kept as "getdate()" (today, when the template is applied).
CREATE FUNCTION Insert_SHBTable(p_id bigint, p_TableName varchar, p_id_user integer) RETURNS void
LANGUAGE plpgsql AS $$
DECLARE
  v_table regclass := to_regclass(quote_ident(lower(btrim(p_TableName))));
  r record;
  v_value varchar(250);
BEGIN
  DELETE FROM ContactPageInfoForInsert t
   WHERE t.id_user = p_id_user AND lower(btrim(t.Page)) = lower(btrim(p_TableName));
  IF v_table IS NULL THEN
    RETURN;
  END IF;
  FOR r IN SELECT btrim(pf.Field) AS field, a.atttypid
             FROM PageField pf
             JOIN pg_attribute a ON a.attrelid = v_table AND a.attname = lower(btrim(pf.Field))
                                AND a.attnum > 0 AND NOT a.attisdropped
            WHERE lower(btrim(pf.PageName)) = lower(btrim(p_TableName)) AND coalesce(pf.DeletePages, 0) = 0
              AND lower(coalesce(btrim(pf.StringType), '')) NOT IN ('image', 'text')
              AND a.atttypid NOT IN ('bytea'::regtype, 'text'::regtype)
            ORDER BY pf.id LOOP
    EXECUTE format('SELECT CASE WHEN %1$I IS NULL THEN NULL WHEN %2$L THEN ''getdate()'' ELSE left(%1$I::text, 250) END '
                   'FROM %3$s WHERE id = $1', lower(r.field), r.atttypid = 'timestamp'::regtype, v_table)
      INTO v_value USING p_id;
    INSERT INTO ContactPageInfoForInsert (Page, Field, Value, id_user) VALUES (p_TableName, r.field, v_value, p_id_user);
  END LOOP;
END
$$;
