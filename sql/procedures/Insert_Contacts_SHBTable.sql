SELECT tarvix_drop_routine('Insert_Contacts_SHBTable');
-- Writes the user's template of a page into a page row, field by field:
-- "getdate()" is today at 00:00, "NULL" empties the cell, any other text is
-- the value (as a quoted literal); a field without a value stays as it is.
-- Each field is written on its own, so a value that does not fit its column
-- leaves the others written. Template rows of retired columns go first.
CREATE FUNCTION Insert_Contacts_SHBTable(p_id bigint, p_TableName varchar, p_id_user integer) RETURNS void
LANGUAGE plpgsql AS $$
DECLARE
  r record;
  v_table regclass := to_regclass(quote_ident(lower(btrim(p_TableName))));
BEGIN
  DELETE FROM ContactPageInfoForInsert t
   WHERE NOT EXISTS (SELECT 1 FROM PageField pf
                      WHERE lower(btrim(pf.PageName)) = lower(btrim(t.Page))
                        AND lower(btrim(pf.Field)) = lower(btrim(t.Field)) AND coalesce(pf.DeletePages, 0) = 0);
  IF v_table IS NULL THEN
    RETURN;
  END IF;
  FOR r IN SELECT t.Field, t.Value FROM ContactPageInfoForInsert t
            WHERE t.id_user = p_id_user AND lower(btrim(t.Page)) = lower(btrim(p_TableName)) AND t.Value IS NOT NULL
            ORDER BY t.id LOOP
    BEGIN
      EXECUTE format('UPDATE %s SET %I = %s WHERE id = $1', v_table, lower(btrim(r.Field)),
                     CASE WHEN r.Value = 'getdate()' THEN quote_literal(to_char(current_date, 'YYYY-MM-DD'))
                          WHEN r.Value = 'NULL' THEN 'NULL'
                          ELSE quote_literal(r.Value) END)
        USING p_id;
    EXCEPTION WHEN data_exception OR undefined_column OR datatype_mismatch THEN
      NULL;   -- this field stays as it was; the others are written
    END;
  END LOOP;
END
$$;
