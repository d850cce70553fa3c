-- The reminder settings an administrator leaves for a user are kept in the
-- company database under the user's id: his own rows, read and taken by him
-- alone (the template database knows no CRM user to prove).
-- step E577
ALTER TABLE tUserTaskSetting ADD COLUMN IF NOT EXISTS id_user integer;
