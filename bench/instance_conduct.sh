#!/usr/bin/env bash
# zolvi-instance on a network it does not trust, and its deploy throughput:
# - the longest of 5 keyed list requests while 1,200 half-sent heads without a
#   key are pending (target: under 100 ms);
# - wrong keys answered per second to 8 guessing threads (target: under 200);
# - the resident memory while twelve clients of a 40 MiB download read none
#   of it;
# - a 64 MiB deploy and 200 small ones sent by curl, against curl sending the
#   same bodies to a server that drops them (bench/instance_conduct.py discard).
# INSTANCE picks another binary to compare with; BENCH_RUNS the deploy rounds.
set -euo pipefail
cd "$(dirname "$0")/.."
chosen=${INSTANCE:-}
source bench/lib.sh
INSTANCE=${chosen:-$INSTANCE}
require "$INSTANCE" python3 curl
make_work_dir
probe=bench/instance_conduct.py

echo "zolvi-instance: conduct under hostile clients"
start_instance conduct "$API_KEY"
port=${URL##*:}
delay=$(python3 "$probe" behind-keyless "$port" "$API_KEY" 2>>"$WORK/probe.log")
printf '  %-52s %8s ms  (target < 100)  %s\n' "keyed list behind 1,200 keyless heads" "$delay" \
  "$(verdict "$delay" 100)"
stop_instances
start_instance guessing "$API_KEY"
rate=$(python3 "$probe" guessing "${URL##*:}" "$API_KEY" 2>>"$WORK/probe.log")
printf '  %-52s %8s /s  (target < 200)  %s\n' "wrong keys answered, 8 threads guessing" "$rate" \
  "$(verdict "$rate" 200)"
stop_instances
start_instance downloads "$API_KEY"
rss=$(python3 "$probe" unread-downloads "${URL##*:}" "$API_KEY" "${INSTANCE_PIDS[-1]}" \
  2>>"$WORK/probe.log")
printf '  %-52s %8s MiB resident\n' "twelve unread 40 MiB downloads" "$rss"
stop_instances

# The bodies, written once: one function of 64 MiB, and a small one.
python3 - "$WORK" <<'PY'
import sys
sys.path.insert(0, "bench")
import instance_conduct as c
work = sys.argv[1]
open(f"{work}/big.form", "wb").write(c.form("big", [("index.ts", b"/" * (64 << 20))]))
open(f"{work}/small.form", "wb").write(
    c.form("small", [("index.ts", b"export default () => new Response('hi');\n" * 20)]))
PY
type="Content-Type: multipart/form-data; boundary=benchboundary0123456789"
# send_forms BASE: the 64 MiB deploy, then 200 small ones; the wall time in ms.
send_forms() {
  local base=$1 started i
  started=$EPOCHREALTIME
  curl -sS -o /dev/null -H "apiKey: $API_KEY" -H "$type" -H 'Expect:' \
    --data-binary "@$WORK/big.form" "$base/deploy?slug=big"
  for ((i = 0; i < 200; i++)); do
    curl -sS -o /dev/null -H "apiKey: $API_KEY" -H "$type" -H 'Expect:' \
      --data-binary "@$WORK/small.form" "$base/deploy?slug=small-$i"
  done
  awk -v a="$started" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.0f", (b - a) * 1000 }'
}
python3 "$probe" discard 0 - >"$WORK/discard.port" 2>>"$WORK/probe.log" &
discard_pid=$!
until [[ -s $WORK/discard.port ]]; do sleep 0.05; done
instance_ms=() discard_ms=()
for ((run = 0; run < BENCH_RUNS; run++)); do
  start_instance "deploy-$run" "$API_KEY"
  instance_ms+=("$(send_forms "$URL/api/edge-api/v1/projects/default/functions")")
  stop_instances
  discard_ms+=("$(send_forms "http://127.0.0.1:$(<"$WORK/discard.port")/functions")")
done
kill "$discard_pid" 2>/dev/null || true
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
deploy=$(median "${instance_ms[@]}")
baseline=$(median "${discard_ms[@]}")
printf '  %-52s %8s ms  (curl to a discarding server: %s ms, %sx)\n' \
  "a 64 MiB deploy and 200 small ones" "$deploy" "$baseline" "$(ratio "$deploy" "$baseline")"
sed 's/^/  note: /' "$WORK/probe.log"
