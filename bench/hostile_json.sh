#!/usr/bin/env bash
# Every command against a hostile server: whatever it is asked, it answers
# with the same gzip body of about 16 KB that decodes to 16 MiB of
# "[{},{},...]", once with status 200 and once with 500 (`download` and the
# copies take it for a bundle, which they must refuse). Each command runs
# once with its own peak memory measured, then again under an address-space
# limit (ulimit -v) and must print exactly what it printed without the limit.
# Target: each command's peak memory at most 3 times the body plus 16 MiB.
#
# The address-space limit is that same budget on top of what the command
# reserves anyway, measured on a small answer: address space also counts the
# shared libraries and reserved but untouched stacks and allocator arenas,
# which hold no memory. Every run also ends after RUN_SECONDS and is held to
# 4 GiB of address space even when "unlimited": a tool that takes the
# millions of "{}" for functions would otherwise download and deploy each of
# them. `migrate` runs as bench-zolvi-cloud, which reads the Management
# API at the hostile server's address; the default build's binaries are
# measured, as a sanitizer build cannot run under an address-space limit.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh

ENTRIES=${BENCH_HOSTILE_ENTRIES:-5592405}  # 3 x 5592405 + 1 bytes = 16 MiB
MGMT=$BUILD_DIR/bench-zolvi-cloud
BENCH_PEAK=$BUILD_DIR/bench-peak
RUN_SECONDS=${BENCH_HOSTILE_SECONDS:-120}
SAFETY_KIB=$((4 * 1024 * 1024))

require gzip yes timeout "$ZOLVI" "$MGMT" "$BENCH_SERVER" "$BENCH_PEAK"
make_work_dir
cd "$WORK"  # no .env of the repository may reach zolvi

# The probe: "[" then ENTRIES "{}" joined by "," then "]", and a small answer.
{
  printf '['
  (set +o pipefail && yes '{},' | tr -d '\n' | head -c $((3 * ENTRIES - 1)))
  printf ']'
} >probe.json
gzip -9 -c probe.json >probe.json.gz
printf '[{}]' >small.json
gzip -c small.json >small.json.gz
body=$(stat -c %s probe.json)
budget=$((3 * body + 16 * MIB))

mkdir -p fn out
printf 'Deno.serve(() => new Response("hi"));\n' >fn/index.ts

SOURCE=(--source-key bench-source-key-123 --target-key bench-target-key-123)
# NAME|WORDS
COMMANDS=(
  "list|list"
  "delete|delete -s fn"
  "deploy|deploy fn -d $WORK/fn"
  "download|download -s fn -o $WORK/out"
  "secrets list|secrets list"
  "secrets set|secrets set NAME=value"
  "secrets unset|secrets unset NAME"
  "sync --all|sync --all ${SOURCE[*]} --source-url @URL --target-url @URL"
  "sync -s|sync -s fn ${SOURCE[*]} --source-url @URL --target-url @URL"
  "migrate --all|migrate --all --source-ref abcdefghijklmnop --source-token bench-token-123 --target-key bench-target-key-123 --target-url @URL"
  "migrate -s|migrate -s fn --source-ref abcdefghijklmnop --source-token bench-token-123 --target-key bench-target-key-123 --target-url @URL"
)

# serve ANSWER STATUS: the hostile server, which is also migrate's
# Management API.
serve() {
  if [[ -n $SERVER_PID ]]; then
    kill "$SERVER_PID"
    wait "$SERVER_PID" 2>/dev/null || true
  fi
  rm -f port
  start_server --answer "$1" --status "$2"
}

# zolvi_line WORDS: sets LINE to the command line of one row, with @URL replaced and
# migrate run as the program that reaches the loopback Management API.
zolvi_line() {
  local words=${1//@URL/$BASE_URL} program=("$ZOLVI")
  [[ $words == migrate* ]] && program=("$MGMT" "$BASE_URL")
  # shellcheck disable=SC2206 # the row's words are split on blanks on purpose
  LINE=(env "SUPABASE_API_URL=$BASE_URL" "SUPABASE_API_KEY=$API_KEY" "TMPDIR=$WORK"
    "${program[@]}" $words)
}

# limited KIB COMMAND...: runs the command within KIB of address space and
# RUN_SECONDS (bench-peak's tracee ends with it); status 124 when it ran out
# of time.
limited() {
  local kib=$1
  shift
  (ulimit -v "$kib" && exec timeout "$RUN_SECONDS" "$@")
}

# own_figures WORDS: runs the row once and sets PEAK_KIB, SPACE_KIB (0 when
# the run was cut short) and STATUS; its output goes to $WORK/free.out.
own_figures() {
  zolvi_line "$1"
  STATUS=0
  : >"$WORK/own.out"
  limited "$SAFETY_KIB" "$BENCH_PEAK" "$WORK/own.out" "${LINE[@]}" >"$WORK/free.out" 2>&1 ||
    STATUS=$?
  PEAK_KIB=0 SPACE_KIB=0
  if [[ -s $WORK/own.out ]]; then read -r PEAK_KIB _ SPACE_KIB <"$WORK/own.out"; fi
}

echo "== hostile JSON: body $(mib "$body") MiB decoded, $(stat -c %s probe.json.gz) bytes gzip =="
printf '  %-14s %6s %10s %14s  %s\n' command status "peak MiB" "limit -v MiB" "same output under the limit"
misses=0
for status in 200 500; do
  for row in "${COMMANDS[@]}"; do
    IFS='|' read -r name words <<<"$row"
    # What the command reserves on a small answer.
    serve "$WORK/small.json.gz" "$status"
    own_figures "$words"
    space_limit_kib=$((SPACE_KIB + budget / 1024))
    # The probe, unlimited, then limited.
    serve "$WORK/probe.json.gz" "$status"
    rm -rf out/*
    own_figures "$words"
    free_status=$STATUS
    rm -rf out/*
    limited_status=0
    limited "$space_limit_kib" "${LINE[@]}" >limited.out 2>&1 || limited_status=$?
    if [[ $free_status == 124 ]]; then
      same="NO: ran out of time ($RUN_SECONDS s)"
    elif [[ $limited_status == "$free_status" ]] && cmp -s free.out limited.out; then
      same=yes
    else
      same="NO: exit $limited_status, $(tail -c 200 limited.out | tr '\n' ' ')"
    fi
    verdict=$( ((PEAK_KIB * 1024 <= budget)) && [[ $same == yes ]] && echo PASS || echo MISS)
    [[ $verdict == PASS ]] || misses=$((misses + 1))
    printf '  %-14s %6s %10s %14s  %s  %s\n' "$name" "$status" "$(mib "$((PEAK_KIB * 1024))")" \
      "$(mib "$((space_limit_kib * 1024))")" "$same" "$verdict"
  done
done
print_check "commands over 3 x body + 16 MiB or failing under the limit" "$misses" 0 \
  ", limit $(mib "$budget") MiB"
