SELECT tarvix_drop_routine('SELECT_FULLFIND');
-- A search over every searchable field of the user (SELECT_FIELD_NAME; the
-- contact number alone when there is none): a contact's folder link is a hit
-- when any field's text form matches the search text as ContactSearchTest
-- states, unless the folder is denied to the user (it has tTreeDen rows for
-- the user's roles and none of them allows it). ContactSearchRows finds the
-- hits on the fields' indexes and reads each contact's row and links once,
-- within the rights of the CRM user of the connection. Columns: each
-- field in `key` order (a guide field as its guide text under "#" + the
-- field), then id (from 0), id_key, id_contacts, id_tree. Picture columns
-- are left out of the list unless p_pictures; they are never searched. A
-- statement that fails gives no rows. With p_cursor the rows are a SCROLL
-- cursor WITH HOLD of that name, made to be read block by block
-- (ContactSearchRows).
CREATE FUNCTION SELECT_FULLFIND(p_id_user integer, p_value varchar, p_pictures boolean DEFAULT false,
    p_cursor varchar DEFAULT NULL)
RETURNS refcursor
LANGUAGE plpgsql
-- The caller reads every row of the cursor: plan for all of them, not the first.
SET cursor_tuple_fraction = 1
AS $$
DECLARE
  c refcursor;
  f record;
  v_type regtype;
  v_fields text[] := '{}';
  v_guides integer[] := '{}';
  v_n integer := 0;
BEGIN
  FOR f IN SELECT regexp_replace(trim(s.Field), '^#', '') AS field, coalesce(s.Guide, 0)::integer AS guide
             FROM SELECT_FIELD_NAME(p_id_user) s ORDER BY s."key" LOOP
    SELECT a.atttypid::regtype INTO v_type FROM pg_attribute a
     WHERE a.attrelid = 'contacts'::regclass AND a.attname = lower(f.field) AND a.attnum > 0 AND NOT a.attisdropped;
    CONTINUE WHEN v_type IS NULL OR (v_type = 'bytea'::regtype AND NOT p_pictures);
    v_n := v_n + 1;
    v_fields := v_fields || f.field;
    v_guides := v_guides || f.guide;
  END LOOP;
  IF v_n = 0 THEN
    v_fields := ARRAY['id_contacts'];
    v_guides := ARRAY[0];
  END IF;
  BEGIN
    c := ContactSearchRows(v_fields, v_guides, p_value, p_id_user, p_cursor);
  EXCEPTION WHEN others THEN
    IF p_cursor IS NULL THEN
      OPEN c FOR SELECT 0 AS id, 0 AS id_key, 0 AS id_contacts, 0 AS id_tree WHERE false;
    ELSE
      EXECUTE format('DECLARE %I SCROLL CURSOR WITH HOLD FOR SELECT 0 AS id, 0 AS id_key, 0 AS id_contacts, '
                     '0 AS id_tree WHERE false', p_cursor);
      c := p_cursor;
    END IF;
  END;
  RETURN c;
END
$$;
