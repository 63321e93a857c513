#!/usr/bin/env bash
# `zolvi deploy` of a large synthetic function against `curl -F` uploading the
# same files to the same server, which reads and drops the body. Targets:
# zolvi's wall time at most curl's; zolvi's peak memory at most 1.25 times the
# payload plus 16 MiB. At least seven rounds by default: the two differ by
# little, and a median of few runs swings with the machine's load.
set -euo pipefail
cd "$(dirname "$0")/.."
BENCH_RUNS=${BENCH_RUNS:-7}
source bench/lib.sh

FILES=${BENCH_FILES:-2000}
PAYLOAD_BYTES=${BENCH_PAYLOAD_BYTES:-$((256 * MIB))}
SLUG=bench-function

require /usr/bin/time curl dd base64 "$ZOLVI" "$BENCH_SERVER"
make_work_dir
start_server --functions 0
DEPLOY_URL="$BASE_URL/api/edge-api/v1/projects/default/functions/deploy?slug=$SLUG"
cd "$WORK"

# The function: a small index.ts and FILES-1 modules in twenty folders whose
# sizes spread evenly from a few KiB to about 260 KiB, shuffled, so that both
# small and large allocations occur. All sizes add up to PAYLOAD_BYTES.
generate_function() {
  local dir=$1 filler=$WORK/filler.txt
  mkdir -p "$dir"
  printf 'import { handler } from "./lib/group-00/module-0000.ts";\nDeno.serve(handler);\n' \
    >"$dir/index.ts"
  local modules=$((FILES - 1)) step=130
  local rest=$((PAYLOAD_BYTES - $(stat -c %s "$dir/index.ts")))
  local spread=$((step * modules * (modules - 1) / 2))
  local base=$(((rest - spread) / modules))
  local leftover=$((rest - spread - base * modules))
  if ((base < 1)); then
    echo "bench: $PAYLOAD_BYTES bytes are too few for $FILES files" >&2
    exit 1
  fi
  # Text to cut the modules from: more than the largest module, so that the
  # cut start can move and no two neighbours hold the same bytes.
  head -c $((3 * MIB)) /dev/urandom | base64 -w 100 >"$filler"
  local i size offset group path
  for ((i = 0; i < modules; i++)); do
    size=$((base + step * ((i * 7919) % modules)))
    ((i == 0)) && size=$((size + leftover))
    offset=$(((i * 4099) % MIB))
    group=$(printf '%02d' $((i % 20)))
    path=$(printf 'lib/group-%s/module-%04d.ts' "$group" "$i")
    mkdir -p "$dir/lib/group-$group"
    dd if="$filler" of="$dir/$path" bs=64K iflag=skip_bytes,count_bytes \
      skip="$offset" count="$size" status=none
  done
}

# The same upload for curl: slug, metadata, then every file as zolvi sends it,
# one -F option per file in a config file.
write_curl_config() {
  local dir=$1 config=$2 name
  {
    echo "form-string = \"slug=$SLUG\""
    echo "form-string = \"metadata={\\\"entrypoint_path\\\":\\\"index.ts\\\",\\\"name\\\":\\\"$SLUG\\\",\\\"verify_jwt\\\":true}\""
    (cd "$dir" && find . -type f | sed 's|^\./||' | LC_ALL=C sort) | while read -r name; do
      echo "form = \"$name=@$dir/$name;filename=$name;type=application/octet-stream\""
    done
  } >"$config"
}

generate_function "$WORK/fn"
write_curl_config "$WORK/fn" "$WORK/curl.cfg"
payload=$(find "$WORK/fn" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
files=$(find "$WORK/fn" -type f | wc -l)

ZOLVI_DEPLOY=(env "SUPABASE_API_URL=$BASE_URL" "SUPABASE_API_KEY=$API_KEY"
  "$ZOLVI" deploy "$SLUG" -d "$WORK/fn")
CURL_UPLOAD=(curl -s -f -o /dev/null -H "apiKey: $API_KEY" -K "$WORK/curl.cfg" "$DEPLOY_URL")

# One unmeasured round warms the page cache, then the two alternate.
"${ZOLVI_DEPLOY[@]}" >/dev/null
"${CURL_UPLOAD[@]}"
for ((i = 0; i < BENCH_RUNS; i++)); do
  measure "$WORK/zolvi.rec" "${ZOLVI_DEPLOY[@]}"
  measure "$WORK/curl.rec" "${CURL_UPLOAD[@]}"
done

# Both must have delivered a whole body: the server logs what it received,
# zolvi's upload first in every round.
zolvi_body=$(awk '$1 == "POST" { print $3; exit }' "$SERVER_LOG")
curl_body=$(awk '$1 == "POST" && ++n == 2 { print $3; exit }' "$SERVER_LOG")

zolvi_ms=$(median "$WORK/zolvi.rec" 1)
zolvi_kib=$(median "$WORK/zolvi.rec" 2)
zolvi_faults=$(median "$WORK/zolvi.rec" 3)
curl_ms=$(median "$WORK/curl.rec" 1)
curl_kib=$(median "$WORK/curl.rec" 2)
curl_faults=$(median "$WORK/curl.rec" 3)
memory_limit=$((payload * 5 / 4 + 16 * MIB))
wall_ratio=$(ratio "$zolvi_ms" "$curl_ms")
memory_ratio=$(ratio "$((zolvi_kib * 1024))" "$memory_limit")

echo "== deploy: $files files, payload $(mib "$payload") MiB, median of $BENCH_RUNS runs =="
print_row "zolvi deploy" "$zolvi_ms" "$(mib "$((zolvi_kib * 1024))")" "$zolvi_faults"
print_row "curl -F" "$curl_ms" "$(mib "$((curl_kib * 1024))")" "$curl_faults"
echo "  request bodies received: zolvi $zolvi_body bytes, curl $curl_body bytes"
print_check "wall time: zolvi / curl" "$wall_ratio" 1.0 ""
print_check "peak memory: zolvi / (1.25 x payload + 16 MiB)" "$memory_ratio" 1 \
  ", limit $(mib "$memory_limit") MiB"
