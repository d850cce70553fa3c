SELECT tarvix_drop_routine('SELECT_PAGES_FIND');
-- The rows of a page table of which a column's text is LIKE the mask (no
-- character of the mask is replaced; case-insensitive, trailing blanks
-- ignored), for contacts in a folder allowed to the user: one a role of the
-- user allows (tTreeDen Den 1) or one without any tTreeDen row. Columns: id,
-- id_contacts, then the page's columns that are not deleted - a guide column
-- as its guide text, a picture column as its first two bytes in hexadecimal ('' without one) and
-- the kept file name under the column's name + "files" (pictures are not
-- searched), any other column as it stands. The rows are chosen in one
-- statement, so two searches of one user never meet. A name that is no page
-- table, or a page without columns, gives no rows.
CREATE FUNCTION SELECT_PAGES_FIND(p_PageName varchar, p_Mask varchar, p_id_user integer)
RETURNS refcursor
LANGUAGE plpgsql
-- The caller reads every row of the cursor: plan for all of them, not the first.
SET cursor_tuple_fraction = 1
AS $$
DECLARE
  c refcursor;
  r record;
  v_table name;
  v_list text := '';
  v_conds text[] := '{}';
BEGIN
  SELECT cl.relname INTO v_table FROM pg_class cl
   WHERE cl.relname = lower(trim(p_PageName)) AND cl.relnamespace = 'public'::regnamespace AND cl.relkind = 'r'
     AND EXISTS (SELECT 1 FROM PageName pn WHERE lower(trim(pn.Name)) = lower(trim(p_PageName)));
  IF v_table IS NOT NULL THEN
    FOR r IN
      SELECT DISTINCT ON (a.attnum) a.attname, trim(pf.Field) AS field, a.atttypid::regtype AS typ,
             pageItIsGuide(p_PageName, pf.Field) AS guide
        FROM PageField pf
        JOIN pg_attribute a ON a.attrelid = format('public.%I', v_table)::regclass
                           AND a.attname = lower(trim(pf.Field)) AND a.attnum > 0 AND NOT a.attisdropped
       WHERE lower(trim(pf.PageName)) = lower(trim(p_PageName)) AND coalesce(pf.DeletePages, 0) = 0
         AND a.attname NOT IN ('id', 'id_contacts')
       ORDER BY a.attnum
    LOOP
      IF r.guide = 1 THEN
        v_list := v_list || format(', (SELECT mg.Value FROM MultiGuide mg WHERE mg.id = (CASE WHEN trim(p.%1$I::text) '
                                   '~ ''^[0-9]{1,9}$'' THEN trim(p.%1$I::text)::integer END)) AS %2$I', r.attname, r.field);
        v_conds := v_conds || format('rtrim((SELECT mg.Value FROM MultiGuide mg WHERE mg.id = (CASE WHEN '
                                     'trim(p.%1$I::text) ~ ''^[0-9]{1,9}$'' THEN trim(p.%1$I::text)::integer END))) '
                                     'ILIKE $1 ESCAPE ''''', r.attname);
      ELSIF r.typ = 'bytea'::regtype THEN
        v_list := v_list || format(', coalesce(encode(substring(p.%1$I FROM 1 FOR 2), ''hex''), '''')::varchar AS %2$I'
                                   ', strFilesAttr(%3$L, p.id) AS %4$I',
                                   r.attname, r.field, p_PageName || '.[' || r.field || ']', r.field || 'files');
      ELSE
        v_list := v_list || format(', p.%I AS %I', r.attname, r.field);
        v_conds := v_conds || format('rtrim(p.%I::text) ILIKE $1 ESCAPE ''''', r.attname);
      END IF;
    END LOOP;
  END IF;
  IF v_table IS NULL OR v_list = '' THEN
    OPEN c FOR SELECT 0 AS id, 0 AS id_contacts WHERE false;
    RETURN c;
  END IF;
  IF cardinality(v_conds) = 0 THEN
    v_conds := ARRAY['false'];
  END IF;
  OPEN c FOR EXECUTE
    'SELECT p.id, p.id_contacts' || v_list || format(' FROM %I p', v_table)
    || ' WHERE (' || array_to_string(v_conds, ' OR ') || ')'
    || ' AND EXISTS (SELECT 1 FROM linksTreeContacts l WHERE l.id_contacts = p.id_contacts AND ('
    || 'l.id_tree IN (SELECT td.id_tree FROM tTreeDen td JOIN tUserRole ur ON ur.id_role = td.id_role '
    || 'WHERE ur.id_user = $2 AND td.Den = 1) '
    || 'OR NOT EXISTS (SELECT 1 FROM tTreeDen t2 WHERE t2.id_tree = l.id_tree)))'
    || ' ORDER BY p.id'
    USING rtrim(coalesce(p_Mask, '')), p_id_user;
  RETURN c;
END
$$;
