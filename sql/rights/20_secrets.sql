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

-- tSignInAttempt: the sign-in attempts for a CRM user that have not ended
-- in his right password, counted apart for each login and client address
-- they come from, so that a colleague guessing from his own login slows
-- down only himself. An attempt is counted when it is announced
-- (SignInAttempt, committed before the password is checked) and the right
-- password clears its row. From the fifth on, the next announcement from
-- the same login and address is refused for a while.
-- tSignInTicket: the announced attempts not yet checked, each good for one
-- password check (spCheckUser) on the connection that announced it, which
-- holds a lock of its own on the announcement until the check takes it.
DROP TABLE IF EXISTS tSignInFailure;
DO $signin$
BEGIN
  -- The announcements of the first form of this table named a connection
  -- by its process; they have lapsed.
  IF EXISTS (SELECT 1 FROM pg_attribute a WHERE a.attrelid = to_regclass('tsigninticket') AND a.attname = 'pid'
                AND NOT a.attisdropped) THEN
    DROP TABLE tSignInTicket;
  END IF;
END
$signin$;
CREATE TABLE IF NOT EXISTS tSignInAttempt (
  id_user integer NOT NULL,
  login name NOT NULL,
  source text NOT NULL,
  failures integer NOT NULL DEFAULT 0,
  last_failure timestamptz NOT NULL DEFAULT clock_timestamp(),
  PRIMARY KEY (id_user, login, source)
);
CREATE TABLE IF NOT EXISTS tSignInTicket (
  id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  id_user integer NOT NULL,
  xid xid8 NOT NULL,
  issued timestamptz NOT NULL DEFAULT clock_timestamp()
);
