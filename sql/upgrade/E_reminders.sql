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
