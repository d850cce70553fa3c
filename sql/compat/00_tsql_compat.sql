-- Small stand-ins for the T-SQL functions that statement texts of the system use.

CREATE OR REPLACE FUNCTION getdate() RETURNS timestamp
LANGUAGE sql STABLE AS $$ SELECT localtimestamp(3)::timestamp $$;

CREATE OR REPLACE FUNCTION isnull(anycompatible, anycompatible) RETURNS anycompatible
LANGUAGE sql IMMUTABLE AS $$ SELECT coalesce($1, $2) $$;

CREATE OR REPLACE FUNCTION len(text) RETURNS integer
LANGUAGE sql IMMUTABLE AS $$ SELECT length(rtrim($1)) $$;

CREATE OR REPLACE FUNCTION charindex(text, text) RETURNS integer
LANGUAGE sql IMMUTABLE AS $$ SELECT strpos(lower($2), lower($1)) $$;

CREATE OR REPLACE FUNCTION charindex(text, text, integer) RETURNS integer
LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE WHEN strpos(lower(substr($2, greatest($3, 1))), lower($1)) = 0 THEN 0
              ELSE strpos(lower(substr($2, greatest($3, 1))), lower($1)) + greatest($3, 1) - 1 END
$$;

-- dateadd(part, n, date) for the parts the system uses.
CREATE OR REPLACE FUNCTION dateadd(part text, n double precision, d timestamp) RETURNS timestamp
LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE lower(part)
    WHEN 'year' THEN d + make_interval(years => n::int)
    WHEN 'yy' THEN d + make_interval(years => n::int)
    WHEN 'quarter' THEN d + make_interval(months => 3 * n::int)
    WHEN 'month' THEN d + make_interval(months => n::int)
    WHEN 'mm' THEN d + make_interval(months => n::int)
    WHEN 'week' THEN d + make_interval(weeks => n::int)
    WHEN 'wk' THEN d + make_interval(weeks => n::int)
    WHEN 'day' THEN d + n * interval '1 day'
    WHEN 'dd' THEN d + n * interval '1 day'
    WHEN 'd' THEN d + n * interval '1 day'
    WHEN 'hour' THEN d + n * interval '1 hour'
    WHEN 'hh' THEN d + n * interval '1 hour'
    WHEN 'minute' THEN d + n * interval '1 minute'
    WHEN 'mi' THEN d + n * interval '1 minute'
    WHEN 'n' THEN d + n * interval '1 minute'
    WHEN 'second' THEN d + n * interval '1 second'
    WHEN 'ss' THEN d + n * interval '1 second'
    WHEN 's' THEN d + n * interval '1 second'
    ELSE NULL END
$$;

-- datediff(part, a, b): the number of part boundaries crossed from a to b.
CREATE OR REPLACE FUNCTION datediff(part text, a timestamp, b timestamp) RETURNS integer
LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE lower(part)
    WHEN 'year' THEN (extract(year FROM b) - extract(year FROM a))::int
    WHEN 'yy' THEN (extract(year FROM b) - extract(year FROM a))::int
    WHEN 'month' THEN ((extract(year FROM b) - extract(year FROM a)) * 12
                       + extract(month FROM b) - extract(month FROM a))::int
    WHEN 'mm' THEN ((extract(year FROM b) - extract(year FROM a)) * 12
                    + extract(month FROM b) - extract(month FROM a))::int
    WHEN 'day' THEN (b::date - a::date)
    WHEN 'dd' THEN (b::date - a::date)
    WHEN 'd' THEN (b::date - a::date)
    WHEN 'hour' THEN floor(extract(epoch FROM date_trunc('hour', b) - date_trunc('hour', a)) / 3600)::int
    WHEN 'hh' THEN floor(extract(epoch FROM date_trunc('hour', b) - date_trunc('hour', a)) / 3600)::int
    WHEN 'minute' THEN floor(extract(epoch FROM date_trunc('minute', b) - date_trunc('minute', a)) / 60)::int
    WHEN 'mi' THEN floor(extract(epoch FROM date_trunc('minute', b) - date_trunc('minute', a)) / 60)::int
    WHEN 'n' THEN floor(extract(epoch FROM date_trunc('minute', b) - date_trunc('minute', a)) / 60)::int
    WHEN 'second' THEN floor(extract(epoch FROM date_trunc('second', b) - date_trunc('second', a)))::int
    WHEN 'ss' THEN floor(extract(epoch FROM date_trunc('second', b) - date_trunc('second', a)))::int
    WHEN 's' THEN floor(extract(epoch FROM date_trunc('second', b) - date_trunc('second', a)))::int
    ELSE NULL END
$$;

-- The session's user: the value kept in the session table, -1 without it.
CREATE OR REPLACE FUNCTION tarvix_session_user() RETURNS integer
LANGUAGE plpgsql STABLE AS $$
DECLARE v integer;
BEGIN
  IF to_regclass('pg_temp.tarvix_sessioninfo') IS NULL THEN
    RETURN -1;
  END IF;
  EXECUTE 'SELECT nullif(trim(value), '''')::integer FROM pg_temp.tarvix_sessioninfo ORDER BY id LIMIT 1' INTO v;
  RETURN coalesce(v, -1);
EXCEPTION WHEN others THEN
  RETURN -1;
END
$$;

-- SQL Server type names for PostgreSQL types, for the catalogue look-ups that
-- compare type names.
CREATE OR REPLACE FUNCTION sqlserver_type_name(t regtype) RETURNS text
LANGUAGE sql STABLE AS $$
  SELECT CASE t
    WHEN 'integer'::regtype THEN 'int'
    WHEN 'bigint'::regtype THEN 'bigint'
    WHEN 'smallint'::regtype THEN 'bit'
    WHEN 'character varying'::regtype THEN 'varchar'
    WHEN 'text'::regtype THEN 'text'
    WHEN 'timestamp without time zone'::regtype THEN 'datetime'
    WHEN 'double precision'::regtype THEN 'float'
    WHEN 'numeric'::regtype THEN 'money'
    WHEN 'bytea'::regtype THEN 'image'
    WHEN 'boolean'::regtype THEN 'bit'
    ELSE format_type(t, NULL) END
$$;

-- Drops every function or procedure of that name, so that a routine's file
-- can be installed again whatever its earlier signature was. Never with
-- CASCADE: an object that depends on the routine makes the drop fail instead
-- of disappearing with it. (Tarvix Update replaces routines in place and does
-- not call this.)
CREATE OR REPLACE FUNCTION tarvix_drop_routine(routine_name text) RETURNS void
LANGUAGE plpgsql AS $$
DECLARE r record;
BEGIN
  FOR r IN SELECT p.oid::regprocedure AS sig, p.prokind FROM pg_proc p
           JOIN pg_namespace n ON n.oid = p.pronamespace
           WHERE n.nspname = 'public' AND p.proname = lower(routine_name) LOOP
    IF r.prokind = 'p' THEN
      EXECUTE 'DROP PROCEDURE ' || r.sig::text;
    ELSE
      EXECUTE 'DROP FUNCTION ' || r.sig::text;
    END IF;
  END LOOP;
END
$$;

-- After rows were written with explicit ids: every identity continues after
-- the largest id present.
CREATE OR REPLACE FUNCTION tarvix_reset_identities() RETURNS void
LANGUAGE plpgsql AS $$
DECLARE r record; m bigint;
BEGIN
  FOR r IN SELECT c.table_name, c.column_name FROM information_schema.columns c
           WHERE c.table_schema = 'public' AND c.is_identity = 'YES' LOOP
    EXECUTE format('SELECT max(%I) FROM %I', r.column_name, r.table_name) INTO m;
    IF m IS NOT NULL THEN
      PERFORM setval(pg_get_serial_sequence(quote_ident(r.table_name), r.column_name), m);
    END IF;
  END LOOP;
END
$$;
