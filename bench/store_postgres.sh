#!/usr/bin/env bash
# zolvi-instance's deploys through the Postgres store against the SQLite
# store, in the same run: one function of 20 MiB, and 200 small functions one
# after the other. Target: the Postgres store's time at most 1.5 times the
# SQLite store's, each. The Postgres server is a throwaway one on loopback
# (bench/postgres.sh), syncing its commits as SQLite does.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh
source bench/postgres.sh
require "$INSTANCE" python3
make_work_dir
start_postgres

start_instance sqlite "$API_KEY"
SQLITE_PORT=${URL##*:}
start_instance postgres "$API_KEY" --store "$PG_CONNINFO"
POSTGRES_PORT=${URL##*:}

# One unmeasured round of each, then the two stores alternate.
for kind in large small; do
  for port in "$SQLITE_PORT" "$POSTGRES_PORT"; do
    python3 bench/store_deploy.py "$port" "$API_KEY" "$kind" warm-up >/dev/null
  done
done
for ((i = 0; i < BENCH_RUNS; i++)); do
  for kind in large small; do
    python3 bench/store_deploy.py "$SQLITE_PORT" "$API_KEY" "$kind" "$i" >>"$WORK/sqlite-$kind"
    python3 bench/store_deploy.py "$POSTGRES_PORT" "$API_KEY" "$kind" "$i" >>"$WORK/postgres-$kind"
  done
done

echo "zolvi-instance deploys, Postgres store against SQLite store (median of $BENCH_RUNS)"
for kind in large small; do
  what=$([[ $kind == large ]] && echo "one 20 MiB function" || echo "200 small functions")
  sqlite=$(median "$WORK/sqlite-$kind" 1)
  postgres=$(median "$WORK/postgres-$kind" 1)
  printf '  %-28s %7s ms (SQLite) %7s ms (Postgres)\n' "$what" "$sqlite" "$postgres"
  print_check "Postgres / SQLite, $what" "$(ratio "$postgres" "$sqlite")" 1.5 ""
done
