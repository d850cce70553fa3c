-- A second connection to the same server, for the statements that cannot run
-- inside a routine's transaction (CREATE DATABASE) and for writing into
-- another database of the server. A role that may not create the extension,
-- or a server without it, installs the rest all the same: the routines that
-- need it then say so.
DO $$
BEGIN
  CREATE EXTENSION IF NOT EXISTS dblink;
EXCEPTION WHEN insufficient_privilege OR undefined_file OR feature_not_supported THEN
  RAISE NOTICE 'dblink is not available: %', SQLERRM;
END
$$;
