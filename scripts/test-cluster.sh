#!/usr/bin/env bash
# A throwaway PostgreSQL cluster for the tests: `start DIR` creates and starts
# it (socket in DIR, and 127.0.0.1 on a free port) and prints the variables to
# export; `stop DIR` stops it and removes DIR; `restart DIR` stops it at once
# and starts it again; `pause DIR` stops it at once and `resume DIR` starts it
# again.
# The port: the first one from 20000 that nothing listens on, below the
# kernel's range for outgoing connections (which would take a port from it);
# clusters starting side by side take turns under a lock until theirs
# listens, so two never pick the same port.
set -euo pipefail
cmd=$1; dir=$2
bindir=$(pg_config --bindir 2>/dev/null || true)
[ -x "$bindir/pg_ctl" ] || bindir=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)
as_pg() { if [ "$(id -u)" = 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi; }

stop_cluster() {
  as_pg "$bindir/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
  rm -rf "$dir"
}

case $cmd in
start)
  # A start that fails or is interrupted half-way leaves no server behind.
  trap 'stop_cluster' EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  mkdir -p "$dir"
  [ "$(id -u)" = 0 ] && chown postgres:postgres "$dir"
  # initdb takes a minute on a busy machine and always makes the same files:
  # it runs once per server version and these options, under a lock, into a
  # template that every cluster copies (a never-started cluster, so a copy is
  # exactly what initdb would make).
  initdb_opts="-A trust -U postgres -E UTF8 --locale=C.UTF-8 -N"
  template=/tmp/tarvix-test-initdb-$(id -u)-$("$bindir/postgres" -V | awk '{print $3}')-$(echo "$initdb_opts" | md5sum | cut -c1-8)
  (
    exec 8>>"$template.lock"
    flock 8
    if [ ! -f "$template/PG_VERSION" ]; then
      rm -rf "$template" "$template.new"
      mkdir -p "$template.new"
      [ "$(id -u)" = 0 ] && chown postgres:postgres "$template.new"
      as_pg "$bindir/initdb" -D "$template.new/data" $initdb_opts >/dev/null 8>&-
      mv "$template.new/data" "$template"
      rmdir "$template.new"
    fi
  )
  as_pg cp -a "$template" "$dir/data"
  # The superuser and the operating-system user connect over the socket;
  # password roles are checked on the loopback listener.
  cat > "$dir/data/pg_hba.conf" <<HBA
local all all trust
host all all 127.0.0.1/32 scram-sha-256
HBA
  lock=/tmp/tarvix-test-cluster-port.lock
  exec 9>>"$lock"
  chmod a+rw "$lock" 2>/dev/null || true
  flock 9
  port=$(python3 - <<'PY'
import socket
with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
    first_outgoing = int(f.read().split()[0])
for port in range(20000, first_outgoing):
    with socket.socket() as s:
        try:
            s.bind(("127.0.0.1", port))
        except OSError:
            continue
    print(port)
    break
PY
)
  [ -n "$port" ] || { echo "no free port for the test cluster" >&2; exit 1; }
  # The server must not inherit the lock: a start that fails or is killed
  # half-way would otherwise leave it held for the server's whole life, and
  # every later cluster would wait for it. It may take long to come up on a
  # busy machine: -t waits as long as a test waits for anything (a hang).
  opts="-k $dir -c listen_addresses=127.0.0.1 -p $port -c max_connections=300 -c fsync=off -c synchronous_commit=off -c full_page_writes=off"
  echo "$opts" > "$dir/options"
  as_pg "$bindir/pg_ctl" -D "$dir/data" -l "$dir/log" -w -t 240 -o "$opts" start >/dev/null 9>&-
  flock -u 9
  exec 9>&-
  me=$(id -un)
  if [ "$me" != postgres ]; then
    psql -h "$dir" -p "$port" -U postgres -d postgres -qc "CREATE ROLE \"$me\" SUPERUSER LOGIN" >/dev/null 2>&1 || true
  fi
  trap - EXIT INT TERM
  echo "export TARVIX_TEST_PGHOST=$dir TARVIX_TEST_PGPORT=$port"
  ;;
restart)
  # Stopped at once, as a crash would stop it, and started again with the
  # settings it had.
  as_pg "$bindir/pg_ctl" -D "$dir/data" -l "$dir/log" -m immediate -w -t 240 restart >/dev/null
  ;;
pause)
  # Stopped at once, as a crash stops it, and left stopped until `resume DIR`.
  as_pg "$bindir/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null
  ;;
resume)
  # Started again with the settings it was started with, on its socket
  # only: another cluster may have taken its port while it was stopped.
  as_pg "$bindir/pg_ctl" -D "$dir/data" -l "$dir/log" -w -t 240 \
    -o "$(cat "$dir/options") -c listen_addresses=''" start >/dev/null
  ;;
stop)
  stop_cluster
  ;;
esac
