SELECT tarvix_drop_routine('PageSelectList');
-- The column list a page's rows are read with (alias p for the page table):
-- id; each live column in column order, a guide column as its guide text (''
-- when the cell names no guide value, a number or not), a picture as a mark
-- of its first two bytes and the kept file name ("<field>files"); then every
-- bigint column with the nomenclature item's name ("<field>NamePos"); then
-- TURNAME, the name of the user who wrote the row. Names go in as
-- identifiers, values never go in.
CREATE FUNCTION PageSelectList(p_PageName varchar) RETURNS text
LANGUAGE plpgsql STABLE AS $$
DECLARE
  v_table regclass := to_regclass(quote_ident(lower(btrim(p_PageName))));
  r record;
  v_list text := 'p.id';
  v_bigint text := '';
  v_cell text;
BEGIN
  IF v_table IS NULL THEN
    RAISE EXCEPTION 'page table "%" does not exist', p_PageName USING ERRCODE = '42P01';
  END IF;
  FOR r IN SELECT lower(btrim(pf.Field)) AS col, btrim(pf.Field) AS field, pf.GuideName, a.atttypid
             FROM PageField pf
             JOIN pg_attribute a ON a.attrelid = v_table AND a.attname = lower(btrim(pf.Field))
                                AND a.attnum > 0 AND NOT a.attisdropped
            WHERE lower(btrim(pf.PageName)) = lower(btrim(p_PageName)) AND coalesce(pf.DeletePages, 0) = 0
            ORDER BY pf.id LOOP
    v_cell := format('p.%I', r.col);
    IF r.atttypid = 'bigint'::regtype THEN
      v_bigint := v_bigint || format(', %s, (SELECT g.NamePos FROM nGuide g WHERE g.id = %s) AS %I',
                                     v_cell, v_cell, r.col || 'namepos');
    ELSIF coalesce(btrim(r.GuideName), '') <> '' THEN
      v_list := v_list || format(', coalesce((SELECT mg.Value FROM MultiGuide mg WHERE mg.id = '
                                 'CASE WHEN btrim(%s::text) ~ ''^[0-9]{1,9}$'' THEN btrim(%s::text)::integer END), '''') AS %I',
                                 v_cell, v_cell, r.col);
    ELSIF r.atttypid = 'bytea'::regtype THEN
      v_list := v_list || format(', coalesce(encode(substring(%s FROM 1 FOR 2), ''escape''), '''') AS %I, '
                                 'strFilesAttr(%L, p.id) AS %I',
                                 v_cell, r.col, btrim(p_PageName) || '.[' || r.field || ']', r.col || 'files');
    ELSE
      v_list := v_list || ', ' || v_cell;
    END IF;
  END LOOP;
  RETURN v_list || v_bigint || ', (SELECT u.Name FROM tUser u WHERE u.id_user = p.id_user) AS TURNAME';
END
$$;
