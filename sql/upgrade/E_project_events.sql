-- The project events a company database has scripts for: one row per moment
-- of the projects window that is not bound to a field, with an empty script
-- (an empty script does nothing), so that the administrator's editor lists
-- them and he can write their scripts. A database that has a row of the
-- name already keeps it as it is.
-- step E732
INSERT INTO PROJECTS_EVENT (Event, SQL_SCRIPT) SELECT e.name, '' FROM unnest(ARRAY['OpenProjects', 'InsertNewRecordInProjects', 'InsertNewRecordInStage', 'InsertNewRecordInPayments', 'AfterAutoCalcProjects', 'AfterAutoCalcStage', 'AfterAutoCalcPayment']) WITH ORDINALITY AS e(name, ord) WHERE NOT EXISTS (SELECT 1 FROM PROJECTS_EVENT p WHERE p.Event = e.name) ORDER BY e.ord;
