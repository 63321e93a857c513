#!/usr/bin/env bash
# `zolvi sync --all` of many small functions between two local instances,
# against the sum of what its parts cost alone in the same run: the list
# request, every bundle download and every deploy made with curl, and one
# Deno run of the extraction script per bundle. Target: zolvi's wall time at
# most 1.1 times that sum. Shown beside it: the same sum with Deno run the
# way zolvi must, on a script written under a fresh name each time.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh

FUNCTIONS=${BENCH_SYNC_FUNCTIONS:-50}
SCRIPT=$PWD/src/client/parse_eszip.ts
API=/api/edge-api/v1/projects/default
use_deno

require /usr/bin/time curl "$ZOLVI" "$INSTANCE" "$DENO"
make_work_dir

SOURCE_KEY=bench-source-key
TARGET_KEY=bench-target-key
start_instance source "$SOURCE_KEY"
SOURCE_URL=$URL
start_instance target "$TARGET_KEY"
TARGET_URL=$URL

# FUNCTIONS functions of two small modules each, deployed to the source.
mkdir -p "$WORK/functions" "$WORK/bundles"
slugs=()
for ((i = 1; i <= FUNCTIONS; i++)); do
  slug=$(printf 'fn-%02d' "$i")
  slugs+=("$slug")
  mkdir -p "$WORK/functions/$slug/lib"
  printf 'import { greet } from "./lib/greet.ts";\nDeno.serve(() => new Response(greet("%s")));\n' \
    "$slug" >"$WORK/functions/$slug/index.ts"
  head -c 1200 /dev/urandom | base64 -w 76 | sed 's|^|// |' >"$WORK/functions/$slug/lib/greet.ts"
  printf 'export const greet = (name: string) => `hello ${name}`;\n' >>"$WORK/functions/$slug/lib/greet.ts"
  env "SUPABASE_API_URL=$SOURCE_URL" "SUPABASE_API_KEY=$SOURCE_KEY" \
    "$ZOLVI" deploy "$slug" -d "$WORK/functions/$slug" >/dev/null
  # The plain bundle, as the extraction script gets it once decoded.
  curl -s -f -H "apiKey: $SOURCE_KEY" -o "$WORK/bundles/$slug" "$SOURCE_URL$API/functions/$slug/body"
done

cd "$WORK"  # no .env of the repository may reach zolvi
ZOLVI_SYNC=("$ZOLVI" sync --all --source-key "$SOURCE_KEY" --source-url "$SOURCE_URL"
  --target-key "$TARGET_KEY" --target-url "$TARGET_URL")

# The parts, each as a shell loop: one process per request or Deno run, as
# zolvi makes one request value per request and one Deno run per bundle.
# shellcheck disable=SC2016 # expanded by the inner shells
LIST=(bash -c 'curl -s -f -o /dev/null -H "apiKey: $1" -H "Content-Type: application/json" "$2"'
  list "$SOURCE_KEY" "$SOURCE_URL$API/functions")
# shellcheck disable=SC2016
DOWNLOADS=(bash -c 'set -e; key=$1 base=$2; shift 2; for slug; do
    curl -s -f -o /dev/null -H "apiKey: $key" -H "Accept-Encoding: br, gzip" "$base/$slug/body"
  done' downloads "$SOURCE_KEY" "$SOURCE_URL$API/functions" "${slugs[@]}")
# shellcheck disable=SC2016
EXTRACTIONS=(bash -c 'set -e; script=$1 bundles=$2; shift 2; for slug; do
    $DENO_RUN_FLAGS "$script" <"$bundles/$slug" >/dev/null
  done' extractions "$SCRIPT" "$WORK/bundles" "${slugs[@]}")
# The same runs the way zolvi has to make them: the script written anew under
# a fresh name for every bundle. Deno keeps its transpiled code and compile
# cache per script path, so a new path costs a transpile and cache writes
# that the runs above, all of one path, pay only once.
# shellcheck disable=SC2016
FRESH_EXTRACTIONS=(bash -c 'set -e; script=$1 bundles=$2; shift 2; for slug; do
    copy=$(mktemp --suffix=.ts "${TMPDIR:-/tmp}/parse-eszip-XXXXXXXXXX")
    cat "$script" >"$copy"
    $DENO_RUN_FLAGS "$copy" <"$bundles/$slug" >/dev/null
    rm -f "$copy"
  done' fresh-extractions "$SCRIPT" "$WORK/bundles" "${slugs[@]}")
# shellcheck disable=SC2016
DEPLOYS=(bash -c 'set -e; key=$1 base=$2 dir=$3; shift 3; for slug; do
    curl -s -f -o /dev/null -H "apiKey: $key" \
      --form-string "slug=$slug" \
      --form-string "metadata={\"entrypoint_path\":\"index.ts\",\"name\":\"$slug\",\"verify_jwt\":true}" \
      -F "index.ts=@$dir/$slug/index.ts;filename=index.ts;type=application/octet-stream" \
      -F "lib/greet.ts=@$dir/$slug/lib/greet.ts;filename=lib/greet.ts;type=application/octet-stream" \
      "$base?slug=$slug"
  done' deploys "$TARGET_KEY" "$TARGET_URL$API/functions/deploy" "$WORK/functions" "${slugs[@]}")

# Does the sync do the job? Its summary, and what the target lists.
"${ZOLVI_SYNC[@]}" >"$WORK/sync.txt"
summary=$(grep -E '^   (Total|Successful|Failed):' "$WORK/sync.txt" | sed 's/^ *//' | paste -sd ',')
listed=$(env "SUPABASE_API_URL=$TARGET_URL" "SUPABASE_API_KEY=$TARGET_KEY" "$ZOLVI" list |
  grep -c '^  Slug:' || true)

# One unmeasured round of the parts warms caches, then everything alternates.
for part in LIST DOWNLOADS EXTRACTIONS FRESH_EXTRACTIONS DEPLOYS; do
  declare -n command=$part
  "${command[@]}"
done
for ((i = 0; i < BENCH_RUNS; i++)); do
  measure "$WORK/sync.rec" "${ZOLVI_SYNC[@]}"
  measure "$WORK/list.rec" "${LIST[@]}"
  measure "$WORK/downloads.rec" "${DOWNLOADS[@]}"
  measure "$WORK/extractions.rec" "${EXTRACTIONS[@]}"
  measure "$WORK/fresh.rec" "${FRESH_EXTRACTIONS[@]}"
  measure "$WORK/deploys.rec" "${DEPLOYS[@]}"
done

# sum_rounds OUT RECORD...: the wall times (first column) of the RECORDs
# added up round by round (line by line) into OUT.
sum_rounds() {
  local out=$1
  shift
  awk '{ sum[FNR] += $1; if (FNR > rounds) rounds = FNR }
    END { for (i = 1; i <= rounds; i++) print sum[i] }' "$@" >"$out"
}

# The sum of the parts, round by round, then its median.
sum_rounds "$WORK/parts.rec" "$WORK/list.rec" "$WORK/downloads.rec" "$WORK/extractions.rec" \
  "$WORK/deploys.rec"
sum_rounds "$WORK/fresh-parts.rec" "$WORK/list.rec" "$WORK/downloads.rec" "$WORK/fresh.rec" \
  "$WORK/deploys.rec"

sync_ms=$(median "$WORK/sync.rec" 1)
parts_ms=$(median "$WORK/parts.rec" 1)
fresh_parts_ms=$(median "$WORK/fresh-parts.rec" 1)
wall_ratio=$(ratio "$sync_ms" "$parts_ms")
fresh_ratio=$(ratio "$sync_ms" "$fresh_parts_ms")

echo "== sync: $FUNCTIONS functions of 2 files between two local instances, median of $BENCH_RUNS runs =="
printf '  %-40s %7s ms\n' "zolvi sync --all" "$sync_ms"
printf '  %-40s %7s ms\n' "curl: 1 list request" "$(median "$WORK/list.rec" 1)"
printf '  %-40s %7s ms\n' "curl: $FUNCTIONS bundle downloads" "$(median "$WORK/downloads.rec" 1)"
printf '  %-40s %7s ms\n' "deno: $FUNCTIONS extraction runs" "$(median "$WORK/extractions.rec" 1)"
printf '  %-40s %7s ms\n' "curl: $FUNCTIONS deploys" "$(median "$WORK/deploys.rec" 1)"
printf '  %-40s %7s ms\n' "sum of the parts" "$parts_ms"
printf '  %-40s %7s ms\n' "deno: the same, fresh script name each" "$(median "$WORK/fresh.rec" 1)"
printf '  %-40s %7s ms\n' "sum of the parts with those runs" "$fresh_parts_ms"
echo "  first sync's summary: $summary; the target then lists $listed function(s)"
print_check "wall time: zolvi sync / sum of the parts" "$wall_ratio" 1.1 ""
echo "  for comparison, zolvi sync / sum with fresh-name Deno runs = $fresh_ratio"
