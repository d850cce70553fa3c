-- The steps of the upgrade list that a database has taken: the installer
-- and the upgrade write every step of their list here when a run on the
-- database went through; a program compares its list with these rows.
-- step E610
CREATE TABLE tUpgradeStep (id varchar(20) PRIMARY KEY, DateTaken timestamp NOT NULL DEFAULT now());
