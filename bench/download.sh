#!/usr/bin/env bash
# `zolvi download` of a function whose bundle decodes to about 20 MiB, served
# brotli-compressed on loopback, against the same work done by its parts one
# after another: `curl --compressed` of the same URL into a file, then
# `deno run` of the same extraction script with that file on standard input.
# Targets: zolvi's wall time at most 1.05 times that of the parts; the peak
# memory of the zolvi process itself (Deno's is the same on both sides and
# not counted) at most 3 times the decoded bundle plus 16 MiB.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh

BUNDLE_BYTES=${BENCH_BUNDLE_BYTES:-$((20 * MIB))}
FILES=${BENCH_DOWNLOAD_FILES:-200}
SLUG=bench-function
SCRIPT=$PWD/src/client/parse_eszip.ts
BENCH_PEAK=$BUILD_DIR/bench-peak
use_deno

require /usr/bin/time curl dd base64 "$DENO" "$ZOLVI" "$BENCH_SERVER" "$BENCH_PEAK" "$INSTANCE"
make_work_dir
cd "$WORK"

# The function: FILES modules of base64 text that add up to about the bundle
# size (the archive adds a few bytes per module).
generate_function() {
  local dir=$1 per_file=$((BUNDLE_BYTES / FILES)) i
  mkdir -p "$dir/lib"
  head -c $((BUNDLE_BYTES * 3 / 4 + MIB)) /dev/urandom | base64 -w 100 >"$WORK/filler.txt"
  printf 'import "./lib/module-001.ts";\n' >"$dir/index.ts"
  for ((i = 1; i < FILES; i++)); do
    dd if="$WORK/filler.txt" of="$dir/lib/$(printf 'module-%03d.ts' "$i")" bs=64K \
      iflag=skip_bytes,count_bytes skip=$((i * per_file)) count="$per_file" status=none
  done
}

# The bundle exactly as zolvi-instance builds and compresses it: the function
# is deployed there once and its bundle fetched undecoded.
fetch_bundle() {
  start_instance instance "$API_KEY"
  SUPABASE_API_URL=$URL SUPABASE_API_KEY=$API_KEY "$ZOLVI" deploy "$SLUG" -d "$WORK/fn" >/dev/null
  curl -s -f -H "apiKey: $API_KEY" -H "Accept-Encoding: br" -o "$WORK/bundle.br" \
    "$URL/api/edge-api/v1/projects/default/functions/$SLUG/body"
  stop_instances
}

generate_function "$WORK/fn"
fetch_bundle
start_server --functions 0 --bundle "$WORK/bundle.br"
BUNDLE_URL="$BASE_URL/api/edge-api/v1/projects/default/functions/$SLUG/body"
cp "$SCRIPT" "$WORK/parse-eszip-bench.ts"
mkdir -p "$WORK/tmp"

ZOLVI_DOWNLOAD=(env "SUPABASE_API_URL=$BASE_URL" "SUPABASE_API_KEY=$API_KEY" "TMPDIR=$WORK/tmp"
  "$ZOLVI" download -s "$SLUG" -o "$WORK/out")
# shellcheck disable=SC2016
PARTS=(bash -c 'curl --compressed -s -f -H "apiKey: $1" -o "$2" "$3" &&
  $DENO_RUN_FLAGS "$4" <"$2" >"$5"' parts "$API_KEY" "$WORK/bundle.bin"
  "$BUNDLE_URL" "$WORK/parse-eszip-bench.ts" "$WORK/files.json")

# One unmeasured round warms the page cache and Deno's compile cache and
# checks that zolvi wrote back exactly the deployed files.
"${ZOLVI_DOWNLOAD[@]}" >/dev/null
"${PARTS[@]}"
if ! diff -r -q "$WORK/fn" "$WORK/out/$SLUG" >/dev/null; then
  echo "bench: the downloaded files differ from the deployed ones" >&2
  exit 1
fi
# Every run writes into new files: replacing existing ones would make ext4
# start writing them back at once (its guard for files rewritten in place),
# which on a busy disk costs either side more than the work measured here.
fresh_outputs() { rm -rf "$WORK/out" "$WORK/bundle.bin" "$WORK/files.json"; }
for ((i = 0; i < BENCH_RUNS; i++)); do
  fresh_outputs
  measure "$WORK/zolvi.rec" "${ZOLVI_DOWNLOAD[@]}"
  fresh_outputs
  measure "$WORK/parts.rec" "${PARTS[@]}"
  fresh_outputs
  "$BENCH_PEAK" "$WORK/own.out" "${ZOLVI_DOWNLOAD[@]}" >/dev/null
  cat "$WORK/own.out" >>"$WORK/own.rec"
done
"${PARTS[@]}"  # for the size of the decoded bundle

bundle=$(stat -c %s "$WORK/bundle.bin")
compressed=$(stat -c %s "$WORK/bundle.br")
zolvi_ms=$(median "$WORK/zolvi.rec" 1)
parts_ms=$(median "$WORK/parts.rec" 1)
parts_kib=$(median "$WORK/parts.rec" 2)
zolvi_kib=$(median "$WORK/own.rec" 1)
zolvi_cpu_ms=$(median "$WORK/own.rec" 2)
memory_limit=$((3 * bundle + 16 * MIB))
wall_ratio=$(ratio "$zolvi_ms" "$parts_ms")
memory_ratio=$(ratio "$((zolvi_kib * 1024))" "$memory_limit")

echo "== download: $FILES files, bundle $(mib "$bundle") MiB decoded, $(mib "$compressed") MiB" \
  "brotli, median of $BENCH_RUNS runs =="
print_row "zolvi download (zolvi alone)" "$zolvi_ms" "$(mib "$((zolvi_kib * 1024))")"
print_row "curl --compressed; deno run" "$parts_ms" "$(mib "$((parts_kib * 1024))")"
echo "  (memory: zolvi's own peak; for the parts the largest of curl and Deno)"
echo "  zolvi's own CPU time (Deno not counted): $zolvi_cpu_ms ms"
print_check "wall time: zolvi / (curl + deno)" "$wall_ratio" 1.05 ""
print_check "peak memory: zolvi / (3 x bundle + 16 MiB)" "$memory_ratio" 1 \
  ", limit $(mib "$memory_limit") MiB"
