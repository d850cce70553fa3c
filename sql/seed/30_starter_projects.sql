-- The starter fields of the projects window in a new company database: a
-- name and a start date for projects, a name and a due date for stages, an
-- amount and a date for payments, so that a saved project, stage or payment
-- shows in its grid. Made as the fields editor makes them: a PROJECTS_FIELDS
-- row and its column (ProjectFieldColumn). Does nothing when any project
-- field exists.
DO $$
DECLARE
  -- level (PROJECTS_FIELDS.TableName), table, caption, kind name, kind, column type
  v_fields CONSTANT text[] := ARRAY[
    ARRAY['PROJECTS', 'PROJECTS',         'Название',    'строка',        '1', 'varchar(250)'],
    ARRAY['PROJECTS', 'PROJECTS',         'Дата начала', 'дата',          '4', 'timestamp'],
    ARRAY['Stage',    'PROJECTS_STAGE',   'Этап',        'строка',        '1', 'varchar(250)'],
    ARRAY['Stage',    'PROJECTS_STAGE',   'Срок',        'дата',          '4', 'timestamp'],
    ARRAY['Payment',  'PROJECTS_PAYMENT', 'Сумма',       'дробное число', '3', 'double precision'],
    ARRAY['Payment',  'PROJECTS_PAYMENT', 'Дата оплаты', 'дата',          '4', 'timestamp']];
  v_id integer;
BEGIN
  IF EXISTS (SELECT 1 FROM PROJECTS_FIELDS) THEN
    RETURN;
  END IF;
  FOR i IN 1 .. array_length(v_fields, 1) LOOP
    INSERT INTO PROJECTS_FIELDS (Field, StringType, GuideName, TableName, Type_Field, bitCurrency)
    VALUES (v_fields[i][3], v_fields[i][4], NULL, v_fields[i][1], v_fields[i][5]::integer, 0)
    RETURNING id INTO v_id;
    PERFORM ProjectFieldColumn(v_fields[i][2], v_id, v_fields[i][6]);
  END LOOP;
END
$$;
