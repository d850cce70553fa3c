-- A connection string to a database of this same server, as the current
-- role, for routines that must work on a second connection (dblink): the
-- connection's own address or the first socket folder, the port, and every
-- value quoted as a connection string wants it. A connection attempt cannot
-- be interrupted, so it gives up after a few seconds.
CREATE OR REPLACE FUNCTION tarvix_self_conninfo(p_dbname text) RETURNS text
LANGUAGE sql STABLE AS $$
  SELECT string_agg(format('%s=''%s''', x.k, replace(replace(x.v, '\', '\\'), '''', '\''')), ' ')
    FROM (VALUES
            ('host', coalesce(host(inet_server_addr()),
                              nullif(trim(split_part(current_setting('unix_socket_directories'), ',', 1)), ''),
                              '127.0.0.1')),
            ('port', coalesce(inet_server_port()::text, current_setting('port'))),
            ('dbname', p_dbname),
            ('user', current_user::text),
            ('connect_timeout', '5')) x(k, v)
$$;
