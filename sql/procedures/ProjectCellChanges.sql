SELECT tarvix_drop_routine('ProjectCellChangeNote');
-- Who changed each field cell of a project, stage or payment last, and when:
-- the window that finds a colleague's newer value in a cell names him. The
-- rows are kept by the statement that changes the cells, with the CRM user
-- this connection signed in as (NULL for a login that signed in as none),
-- whatever the writer says; ordinary logins only read them.
CREATE TABLE IF NOT EXISTS ProjectCellChange (
  TableName varchar(30) NOT NULL,   -- projects, projects_stage, projects_payment
  id_row bigint NOT NULL,
  Field varchar(30) NOT NULL,       -- the field's column: its catalogue id in digits
  id_user integer,
  DateChange timestamp NOT NULL,
  PRIMARY KEY (TableName, id_row, Field)
);

-- An update's statement trigger: every field column (named by digits) whose
-- value the statement changed gets its writer and the time, in one
-- statement for all rows.
CREATE FUNCTION ProjectCellChangeNote() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  INSERT INTO ProjectCellChange AS c (TableName, id_row, Field, id_user, DateChange)
  SELECT TG_TABLE_NAME, n.id, e.key, CurrentCrmUser(), getdate()
    FROM (SELECT x.id, to_jsonb(x) AS v FROM project_cells_new x) n
    JOIN (SELECT y.id, to_jsonb(y) AS v FROM project_cells_old y) o ON o.id = n.id
   CROSS JOIN LATERAL jsonb_each(n.v) e
   WHERE e.key ~ '^[0-9]+$' AND o.v -> e.key IS DISTINCT FROM e.value
  ON CONFLICT (TableName, id_row, Field)
  DO UPDATE SET id_user = excluded.id_user, DateChange = excluded.DateChange;
  RETURN NULL;
END
$$;

-- A trigger with transition tables on each of the three tables.
CREATE TRIGGER project_cell_change AFTER UPDATE ON PROJECTS
  REFERENCING OLD TABLE AS project_cells_old NEW TABLE AS project_cells_new
  FOR EACH STATEMENT EXECUTE FUNCTION ProjectCellChangeNote();
CREATE TRIGGER project_cell_change AFTER UPDATE ON PROJECTS_STAGE
  REFERENCING OLD TABLE AS project_cells_old NEW TABLE AS project_cells_new
  FOR EACH STATEMENT EXECUTE FUNCTION ProjectCellChangeNote();
CREATE TRIGGER project_cell_change AFTER UPDATE ON PROJECTS_PAYMENT
  REFERENCING OLD TABLE AS project_cells_old NEW TABLE AS project_cells_new
  FOR EACH STATEMENT EXECUTE FUNCTION ProjectCellChangeNote();
