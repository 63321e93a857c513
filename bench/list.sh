#!/usr/bin/env bash
# `zolvi list` over a long list of functions, against curl piped into jq
# printing the same blocks. Targets: zolvi's wall time at most half the
# pipeline's; zolvi's peak memory at most twice the body plus 10 MiB.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh

FUNCTIONS=${BENCH_FUNCTIONS:-10000}
JQ_PROGRAM=$PWD/bench/list_blocks.jq

require /usr/bin/time curl jq "$ZOLVI" "$BENCH_SERVER"
make_work_dir
start_server --functions "$FUNCTIONS"
LIST_URL=$BASE_URL/api/edge-api/v1/projects/default/functions

cd "$WORK"  # no .env of the repository may reach zolvi
ZOLVI_LIST=(env "SUPABASE_API_URL=$BASE_URL" "SUPABASE_API_KEY=$API_KEY" "$ZOLVI" list)
# The baseline as a shell runs it: the shell's start is part of its cost.
# shellcheck disable=SC2016 # expanded by the inner shell
PIPELINE=(bash -c 'set -o pipefail; curl -s -H "apiKey: $1" "$2" | jq -r -f "$3"' pipeline
  "$API_KEY" "$LIST_URL" "$JQ_PROGRAM")

body_bytes=$(curl -s -H "apiKey: $API_KEY" "$LIST_URL" | wc -c)

# Same output? zolvi's lines from its count line on against the pipeline's.
"${ZOLVI_LIST[@]}" | sed -n '/^✅ Found/,$p' >"$WORK/zolvi.txt"
"${PIPELINE[@]}" >"$WORK/pipeline.txt"
if diff -q "$WORK/zolvi.txt" "$WORK/pipeline.txt" >/dev/null; then
  same="identical ($(wc -l <"$WORK/zolvi.txt") lines)"
else
  same="DIFFERENT: $(diff "$WORK/zolvi.txt" "$WORK/pipeline.txt" | head -n 5 | tr '\n' ' ')"
fi

# One unmeasured round warms caches, then the two alternate.
"${ZOLVI_LIST[@]}" >/dev/null
"${PIPELINE[@]}" >/dev/null
for ((i = 0; i < BENCH_RUNS; i++)); do
  measure "$WORK/zolvi.rec" "${ZOLVI_LIST[@]}"
  measure "$WORK/pipeline.rec" "${PIPELINE[@]}"
  # What zolvi occupies before any work: mostly pages of the shared libraries.
  measure "$WORK/startup.rec" "$ZOLVI" version
done

zolvi_ms=$(median "$WORK/zolvi.rec" 1)
zolvi_kib=$(median "$WORK/zolvi.rec" 2)
pipeline_ms=$(median "$WORK/pipeline.rec" 1)
pipeline_kib=$(median "$WORK/pipeline.rec" 2)
startup_kib=$(median "$WORK/startup.rec" 2)
memory_limit=$((2 * body_bytes + 10 * MIB))
wall_ratio=$(ratio "$zolvi_ms" "$pipeline_ms")
memory_ratio=$(ratio "$((zolvi_kib * 1024))" "$memory_limit")

echo "== list: $FUNCTIONS functions, body $(mib "$body_bytes") MiB, median of $BENCH_RUNS runs =="
print_row "zolvi list" "$zolvi_ms" "$(mib "$((zolvi_kib * 1024))")"
print_row "curl | jq (largest process)" "$pipeline_ms" "$(mib "$((pipeline_kib * 1024))")"
print_row "zolvi version (start-up cost)" - "$(mib "$((startup_kib * 1024))")"
echo "  pipeline's blocks vs zolvi's: $same"
print_check "wall time: zolvi / pipeline" "$wall_ratio" 0.5 ""
print_check "peak memory: zolvi / (2 x body + 10 MiB)" "$memory_ratio" 1 \
  ", limit $(mib "$memory_limit") MiB"
