-- The steps a database has taken: read by every login (the client's login
-- compares them with its own list), written only by the installer's and
-- Tarvix Update's runs.
DO $upgrade_steps$
BEGIN
  IF to_regclass('tupgradestep') IS NOT NULL THEN
    REVOKE INSERT, UPDATE, DELETE, TRUNCATE ON tUpgradeStep FROM tarvix_user;
    GRANT SELECT ON tUpgradeStep TO tarvix_user;
  END IF;
END
$upgrade_steps$;
