-- Secrets and the CRM identity of a connection; both tables are read and
-- written only by the owner role (the functions with the owner's rights).
--
-- tSecret: named secrets of the database. "password_key" is the key of the
-- password digest (uspGetProductCode). A new database gets the value the
-- system has always used, or the one a server set as tarvix.password_key
-- before the key was kept here, so stored digests stay valid; every company
-- database must hold the same key, since they are copies of one another.
CREATE TABLE IF NOT EXISTS tSecret (
  name varchar(64) PRIMARY KEY,
  value text NOT NULL
);
INSERT INTO tSecret (name, value)
  SELECT 'password_key', coalesce(nullif(current_setting('tarvix.password_key', true), ''),
                                  'DEZAverud' || 'TarvixCRMpasswordKey-3.9.3.0-2026-ru')
  ON CONFLICT (name) DO NOTHING;

-- tSessionUser: the CRM user a connection proved with his password
-- (spCheckUser writes it). A server process id is reused by later
-- connections, so the row counts only for the connection that holds its
-- random token (kept in the connection's setting tarvix.crm_session, which
-- no other connection can read).
CREATE TABLE IF NOT EXISTS tSessionUser (
  pid integer PRIMARY KEY,
  token text NOT NULL,
  id_user integer NOT NULL,
  since timestamp NOT NULL DEFAULT now()
);

-- tSignInFailure: the CRM passwords that failed for a user one after the
-- other (spCheckUser); a right password clears the row. From the fifth on,
-- the user's sign-in waits before it takes the next password.
CREATE TABLE IF NOT EXISTS tSignInFailure (
  id_user integer PRIMARY KEY,
  failures integer NOT NULL DEFAULT 0,
  last_failure timestamptz NOT NULL DEFAULT clock_timestamp()
);
