SELECT tarvix_drop_routine('frmTableForDesigner');
-- Two results for the designer: the field-value list of contact 1 for user 1,
-- then every row of Position_Table.
CREATE FUNCTION frmTableForDesigner() RETURNS SETOF refcursor
LANGUAGE plpgsql AS $$
DECLARE
  c1 refcursor;
  c2 refcursor;
BEGIN
  OPEN c1 FOR SELECT * FROM SELECT_FIELDS_VALUE(1, 1);
  RETURN NEXT c1;
  OPEN c2 FOR SELECT * FROM Position_Table ORDER BY id;
  RETURN NEXT c2;
END
$$;
