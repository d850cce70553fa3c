-- Reminders: the company's switch that makes a reminder's due moment the date
-- of its history entries.
-- step E1
ALTER TABLE SCH ADD COLUMN IF NOT EXISTS bDateTask smallint;
