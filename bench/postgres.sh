# shellcheck shell=bash
# A throwaway PostgreSQL for the benchmarks; sourced after bench/lib.sh, never
# run on its own. start_postgres makes a cluster in $WORK/pg with Debian's
# binaries, listening on a free loopback port and a Unix socket in that folder
# only, and sets PG_CONNINFO; stop_postgres (also run on every way out) stops
# it, and the folder goes with $WORK. The server refuses to run as root, so
# under root it runs as nobody, owning only its own folder.

PG_BIN=${PG_BIN:-/usr/lib/postgresql/15/bin}
PG_DIR=
PG_CONNINFO=

# Runs a command as the server's user: nobody when we are root, else us.
as_pg_user() {
  if ((EUID == 0)); then
    setpriv --reuid=nobody --regid=nogroup --clear-groups -- "$@"
  else
    "$@"
  fi
}

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

start_postgres() {
  if [[ ! -x $PG_BIN/initdb ]]; then
    echo "bench: $PG_BIN/initdb is missing (scripts/install-deps.sh installs postgresql-15)" >&2
    exit 1
  fi
  PG_DIR=$WORK/pg
  mkdir -p "$PG_DIR"
  # The server's user must reach its folder below $WORK (mode 0700 from mktemp).
  if ((EUID == 0)); then
    chmod 0711 "$WORK"
    chown nobody:nogroup "$PG_DIR"
  fi
  as_pg_user "$PG_BIN/initdb" -D "$PG_DIR/data" -U postgres -A trust --no-sync \
    -E UTF8 --locale=C >"$PG_DIR/initdb.log" 2>&1 || {
    cat "$PG_DIR/initdb.log" >&2
    exit 1
  }
  local port
  port=$(free_port)
  # Durability as a real server keeps it (fsync on): the comparison with
  # SQLite, which syncs its commits, stays fair.
  as_pg_user "$PG_BIN/pg_ctl" -D "$PG_DIR/data" -l "$PG_DIR/server.log" -w -s \
    -o "-c listen_addresses=127.0.0.1 -p $port -k $PG_DIR" start || {
    cat "$PG_DIR/server.log" >&2
    exit 1
  }
  PG_CONNINFO="host=127.0.0.1 port=$port dbname=postgres user=postgres"
  trap 'stop_postgres; cleanup' EXIT
}

stop_postgres() {
  [[ -n $PG_DIR && -f $PG_DIR/data/postmaster.pid ]] || return 0
  as_pg_user "$PG_BIN/pg_ctl" -D "$PG_DIR/data" -m immediate -w -s stop >/dev/null 2>&1 || true
}

# psql_run SQL: one statement through psql, as the cluster's superuser.
psql_run() {
  "$PG_BIN/psql" -X -q -v ON_ERROR_STOP=1 -d "$PG_CONNINFO" -c "$1"
}
