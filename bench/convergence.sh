#!/usr/bin/env bash
# How soon the followers show a deploy: one API process and three followers
# (each with its own functions folder, as sidecars of three runtime replicas)
# on a throwaway Postgres on loopback; from each of 50 deploys' answers to the
# moment the last of the three folders holds the new version, first with the
# function alone in the store, then beside 201 others. Goal: p95 under 1 s.
# Followers resync every 30 s, so only the store's announcements can meet it.
# The deploy's own time is shown beside it.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh
source bench/postgres.sh
require "$INSTANCE" python3
make_work_dir
start_postgres
DEPLOYS=${BENCH_DEPLOYS:-50}

start_instance api "$API_KEY" --store "$PG_CONNINFO"
API_PORT=${URL##*:}
folders=()
for name in follower-1 follower-2 follower-3; do
  mkdir -p "$WORK/$name-functions"
  "$INSTANCE" --data "$WORK/$name-data" --store "$PG_CONNINFO" --follow \
    --functions-dir "$WORK/$name-functions" --ready-file "$WORK/$name.ready" \
    >"$WORK/$name.out" 2>"$WORK/$name.log" &
  INSTANCE_PIDS+=("$!")
  folders+=("$WORK/$name-functions")
done
for name in follower-1 follower-2 follower-3; do
  waited=0
  until [[ -e $WORK/$name.ready ]]; do
    if ((waited > 300)); then
      echo "bench: the follower $name did not become ready" >&2
      cat "$WORK/$name.log" >&2
      exit 1
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
done

# converge WHAT: the deploys, then their figures and the goal.
converge() {
  local p50 p95 worst deploy
  read -r p50 p95 worst deploy < <(python3 bench/convergence.py "$API_PORT" "$API_KEY" \
    "$DEPLOYS" "${folders[@]}")
  printf '  %s\n    p50 %7s ms   p95 %7s ms   max %7s ms   (the deploy itself: p50 %s ms)\n' \
    "$1" "$p50" "$p95" "$worst" "$deploy"
  printf '  %-46s = %6s  (goal < 1000 ms)  %s\n' "p95, ms" "$p95" \
    "$(awk -v v="$p95" 'BEGIN { print (v < 1000 ? "PASS" : "MISS") }')"
}
echo "zolvi-instance followers: from a deploy's answer to the last of 3 folders ($DEPLOYS deploys)"
converge "the function alone in the store"
# A store that holds more: every pass a hint brings may read what it holds.
python3 bench/store_deploy.py "$API_PORT" "$API_KEY" small 0 >/dev/null
python3 bench/store_deploy.py "$API_PORT" "$API_KEY" large 0 >/dev/null
converge "beside 200 small functions and one of 20 MiB"
