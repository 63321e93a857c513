# shellcheck shell=bash disable=SC2034
# Helpers shared by the benchmark scripts; sourced, never run on its own.
#
# Every script measures zolvi and a baseline in the same run, alternating the
# two so that a change in machine load hits both alike, and reports medians.
#
# Settings from the environment: BENCH_RUNS (rounds, default 5) and BUILD_DIR
# (where the binaries are, default build).

BENCH_RUNS=${BENCH_RUNS:-5}
BUILD_DIR=$(realpath -m "${BUILD_DIR:-build}")
ZOLVI=$BUILD_DIR/zolvi
INSTANCE=$BUILD_DIR/zolvi-instance
BENCH_SERVER=$BUILD_DIR/bench-server
API_KEY=bench-api-key
MIB=1048576

# Loopback only: no proxy may take the requests elsewhere.
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY

require() {
  local missing=0 tool
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null; then
      echo "bench: $tool is missing (run 'make build' for the binaries)" >&2
      missing=1
    fi
  done
  ((missing == 0)) || exit 1
}

# A fresh work directory, removed again on every way out together with the
# server and the instances this script started.
WORK=
SERVER_PID=
INSTANCE_PIDS=()
cleanup() {
  if [[ -n $SERVER_PID ]]; then
    kill "$SERVER_PID" 2>/dev/null || true
    wait "$SERVER_PID" 2>/dev/null || true
  fi
  stop_instances
  [[ -n $WORK ]] && rm -rf "$WORK"
}
make_work_dir() {
  WORK=$(mktemp -d "${TMPDIR:-/tmp}/zolvi-bench.XXXXXX")
  trap cleanup EXIT
  trap 'exit 130' INT TERM
}

# Starts bench-server with the given options; sets BASE_URL and SERVER_LOG.
start_server() {
  SERVER_LOG=$WORK/server.log
  "$BENCH_SERVER" --port-file "$WORK/port" --log "$SERVER_LOG" "$@" &
  SERVER_PID=$!
  local waited=0
  until [[ -s $WORK/port ]]; do
    if ! kill -0 "$SERVER_PID" 2>/dev/null || ((waited > 100)); then
      echo "bench: bench-server did not start" >&2
      exit 1
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
  BASE_URL=http://127.0.0.1:$(<"$WORK/port")
}

# start_instance NAME KEY [OPTION...]: a zolvi-instance on a free port with
# KEY and the options, its data in $WORK/NAME-data, its output in
# $WORK/NAME.out and its log in $WORK/NAME.log; sets URL to the URL it prints
# as its first line.
start_instance() {
  local name=$1 key=$2 waited=0 pid
  shift 2
  # Created before the instance starts, so the first read never races its creation.
  : >"$WORK/$name.out"
  ZOLVI_INSTANCE_KEY=$key "$INSTANCE" --port 0 --data "$WORK/$name-data" "$@" \
    >"$WORK/$name.out" 2>"$WORK/$name.log" &
  pid=$!
  INSTANCE_PIDS+=("$pid")
  URL=
  until [[ -n $URL ]]; do
    IFS= read -r URL <"$WORK/$name.out" || true
    if [[ -z $URL ]] && { ! kill -0 "$pid" 2>/dev/null || ((waited > 100)); }; then
      echo "bench: zolvi-instance $name did not start" >&2
      cat "$WORK/$name.log" >&2
      exit 1
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
}

# Stops every instance that start_instance started.
stop_instances() {
  local pid
  for pid in "${INSTANCE_PIDS[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  INSTANCE_PIDS=()
}

# measure RECORD COMMAND...: runs the command once with its output discarded
# and appends "WALL_MS PEAK_KIB MINOR_FAULTS" to RECORD. Wall time comes from
# the shell's microsecond clock (time's own %e has only centiseconds); peak RSS
# is time's %M, the largest resident set of the command or of any process it
# waited for; minor page faults are time's %R, the first touches of fresh
# memory that dominate the cost of holding large data on virtual machines.
measure() {
  local record=$1
  shift
  local stats=$WORK/time.out
  local start=${EPOCHREALTIME/./}
  if ! /usr/bin/time -f '%M %R' -o "$stats" "$@" >/dev/null 2>"$WORK/stderr.out"; then
    echo "bench: failed: $*" >&2
    cat "$WORK/stderr.out" >&2
    exit 1
  fi
  local end=${EPOCHREALTIME/./}
  echo "$(((end - start) / 1000)) $(tail -n 1 "$stats")" >>"$record"
}

# median RECORD COLUMN: the median of one column (1 wall ms, 2 peak KiB,
# 3 minor page faults).
median() {
  cut -d ' ' -f "$2" "$1" | sort -n | awk '{ v[NR] = $1 } END {
    if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

mib() { awk -v v="$1" 'BEGIN { printf "%.1f", v / 1048576 }'; }

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# verdict RATIO TARGET: PASS when the ratio is at most the target.
verdict() { awk -v r="$1" -v t="$2" 'BEGIN { print (r <= t ? "PASS" : "MISS") }'; }

# print_row WHAT MS MIB [FAULTS]
print_row() {
  printf '  %-28s %7s ms %8s MiB' "$1" "$2" "$3"
  [[ -n ${4:-} ]] && printf ' %9s minor faults' "$4"
  printf '\n'
}

# print_check WHAT RATIO TARGET NOTE: one target's ratio and PASS or MISS.
print_check() {
  printf '  %-46s = %5s  (target <= %s%s)  %s\n' "$1" "$2" "$3" "$4" "$(verdict "$2" "$3")"
}
