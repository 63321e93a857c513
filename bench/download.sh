#!/usr/bin/env bash
# `zolvi download` of a function whose bundle decodes to about 20 MiB, served
# brotli-compressed on loopback, against `curl --compressed` of the same URL
# into a file: the same bytes fetched, decoded and written once. Targets:
# zolvi's wall time at most 1.5 times curl's; the peak memory of the zolvi
# process at most twice the decoded bundle plus 16 MiB.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh

BUNDLE_BYTES=${BENCH_BUNDLE_BYTES:-$((20 * MIB))}
FILES=${BENCH_DOWNLOAD_FILES:-40}
SLUG=bench-function
BENCH_PEAK=$BUILD_DIR/bench-peak

require /usr/bin/time curl dd base64 "$ZOLVI" "$BENCH_SERVER" "$BENCH_PEAK" "$INSTANCE"
((FILES >= 2)) || { echo "bench: BENCH_DOWNLOAD_FILES must be at least 2" >&2; exit 1; }
make_work_dir
cd "$WORK"

# The function: a one-line index.ts and FILES - 1 modules of base64 text that
# add up to about the bundle size (the archive adds a few bytes per module).
generate_function() {
  local dir=$1 per_file=$((BUNDLE_BYTES / (FILES - 1))) i
  mkdir -p "$dir/lib"
  head -c $((BUNDLE_BYTES * 3 / 4 + MIB)) /dev/urandom | base64 -w 100 >"$WORK/filler.txt"
  printf 'import "./lib/module-001.ts";\n' >"$dir/index.ts"
  for ((i = 1; i < FILES; i++)); do
    dd if="$WORK/filler.txt" of="$dir/lib/$(printf 'module-%03d.ts' "$i")" bs=64K \
      iflag=skip_bytes,count_bytes skip=$(((i - 1) * per_file)) count="$per_file" status=none
  done
  rm -f "$WORK/filler.txt"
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

ZOLVI_DOWNLOAD=(env "SUPABASE_API_URL=$BASE_URL" "SUPABASE_API_KEY=$API_KEY"
  "$ZOLVI" download -s "$SLUG" -o "$WORK/out")
CURL_DOWNLOAD=(curl --compressed -s -f -H "apiKey: $API_KEY" -o "$WORK/bundle.bin" "$BUNDLE_URL")

# One unmeasured round warms the page cache and checks that zolvi wrote back
# exactly the deployed files.
if ! "${ZOLVI_DOWNLOAD[@]}" >"$WORK/download.txt" 2>&1; then
  echo "bench: the first zolvi download failed:" >&2
  cat "$WORK/download.txt" >&2
  exit 1
fi
"${CURL_DOWNLOAD[@]}"
if ! diff -r -q "$WORK/fn" "$WORK/out/$SLUG" >/dev/null; then
  echo "bench: the downloaded files differ from the deployed ones" >&2
  exit 1
fi
bundle=$(stat -c %s "$WORK/bundle.bin")
compressed=$(stat -c %s "$WORK/bundle.br")
# Every run writes into new files: replacing existing ones would make ext4
# start writing them back at once (its guard for files rewritten in place),
# which on a busy disk costs either side more than the work measured here.
fresh_outputs() { rm -rf "$WORK/out" "$WORK/bundle.bin"; }
for ((i = 0; i < BENCH_RUNS; i++)); do
  fresh_outputs
  measure "$WORK/zolvi.rec" "${ZOLVI_DOWNLOAD[@]}"
  fresh_outputs
  measure "$WORK/curl.rec" "${CURL_DOWNLOAD[@]}"
  fresh_outputs
  "$BENCH_PEAK" "$WORK/own.out" "${ZOLVI_DOWNLOAD[@]}" >/dev/null
  cat "$WORK/own.out" >>"$WORK/own.rec"
done

zolvi_ms=$(median "$WORK/zolvi.rec" 1)
curl_ms=$(median "$WORK/curl.rec" 1)
curl_kib=$(median "$WORK/curl.rec" 2)
zolvi_kib=$(median "$WORK/own.rec" 1)
zolvi_cpu_ms=$(median "$WORK/own.rec" 2)
memory_limit=$((2 * bundle + 16 * MIB))
wall_ratio=$(ratio "$zolvi_ms" "$curl_ms")
memory_ratio=$(ratio "$((zolvi_kib * 1024))" "$memory_limit")

echo "== download: $FILES files, bundle $(mib "$bundle") MiB decoded, $(mib "$compressed") MiB" \
  "brotli, median of $BENCH_RUNS runs =="
print_row "zolvi download" "$zolvi_ms" "$(mib "$((zolvi_kib * 1024))")"
print_row "curl --compressed -o FILE" "$curl_ms" "$(mib "$((curl_kib * 1024))")"
echo "  (memory: the zolvi process's own peak, without any child it starts)"
echo "  zolvi's own CPU time: $zolvi_cpu_ms ms"
print_check "wall time: zolvi / curl" "$wall_ratio" 1.5 ""
print_check "peak memory: zolvi / (2 x bundle + 16 MiB)" "$memory_ratio" 1 \
  ", limit $(mib "$memory_limit") MiB"
