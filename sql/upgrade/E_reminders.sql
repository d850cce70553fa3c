-- Reminders: the company's switch that makes a reminder's due moment the date
-- of its history entries.
-- step E1
ALTER TABLE SCH ADD COLUMN IF NOT EXISTS bDateTask smallint;

-- The author of a reminder: the CRM user who wrote it, who keeps seeing it
-- beside the user it is for.
-- step E260
ALTER TABLE UserTask ADD COLUMN IF NOT EXISTS id_author integer;

-- Reminders written before know their author from their first owner record.
-- step E261
UPDATE UserTask t SET id_author = i.id_user_to FROM (SELECT DISTINCT ON (f.id_usertask) f.id_usertask, f.id_user_to FROM INFO_UserTask f WHERE f.id_user_from = 0 ORDER BY f.id_usertask, f.id) i WHERE i.id_usertask = t.id_usertask AND t.id_author IS NULL;

-- Reminders written before whose author no owner record names: those of a
-- group take the author of the group (one save writes a group, and only its
-- last row got the owner records), the others the user whose save wrote their
-- first audit row.
-- step E340
UPDATE UserTask t SET id_author = g.id_author FROM (SELECT DISTINCT ON (u.GroupNumber) u.GroupNumber, u.id_author FROM UserTask u WHERE u.id_author IS NOT NULL AND coalesce(u.GroupNumber, '') <> '' ORDER BY u.GroupNumber, u.id_usertask) g WHERE g.GroupNumber = t.GroupNumber AND t.id_author IS NULL;
-- step E341
UPDATE UserTask t SET id_author = s.id_user FROM (SELECT DISTINCT ON (a.id_task) a.id_task, a.id_user FROM Shadowing_Task a WHERE a.id_user > 0 ORDER BY a.id_task, a.id) s WHERE s.id_task = t.id_usertask AND t.id_author IS NULL;
