#!/usr/bin/env bash
# `zolvi sync --all` of many small functions between two local instances,
# against one curl process doing the same HTTP work from a config file: the
# list request, every bundle download and every deploy of the same files.
# Target: zolvi's wall time at most 1.2 times curl's.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh

FUNCTIONS=${BENCH_SYNC_FUNCTIONS:-50}
API=/api/edge-api/v1/projects/default

require /usr/bin/time curl "$ZOLVI" "$INSTANCE"
make_work_dir

SOURCE_KEY=bench-source-key
TARGET_KEY=bench-target-key
start_instance source "$SOURCE_KEY"
SOURCE_URL=$URL
start_instance target "$TARGET_KEY"
TARGET_URL=$URL

# FUNCTIONS functions of two small modules each, deployed to the source.
mkdir -p "$WORK/functions"
slugs=()
for ((i = 1; i <= FUNCTIONS; i++)); do
  slug=$(printf 'fn-%02d' "$i")
  slugs+=("$slug")
  mkdir -p "$WORK/functions/$slug/lib"
  printf 'import { greet } from "./lib/greet.ts";\nDeno.serve(() => new Response(greet("%s")));\n' \
    "$slug" >"$WORK/functions/$slug/index.ts"
  head -c 1200 /dev/urandom | base64 -w 76 | sed 's|^|// |' >"$WORK/functions/$slug/lib/greet.ts"
  # shellcheck disable=SC2016 # a template literal of the module, not the shell's
  printf 'export const greet = (name: string) => `hello ${name}`;\n' >>"$WORK/functions/$slug/lib/greet.ts"
  env "SUPABASE_API_URL=$SOURCE_URL" "SUPABASE_API_KEY=$SOURCE_KEY" \
    "$ZOLVI" deploy "$slug" -d "$WORK/functions/$slug" >/dev/null
done

# A value in double quotes for curl's config file, where a backslash escapes.
quoted() {
  local value=${1//\\/\\\\}
  printf '"%s"' "${value//\"/\\\"}"
}

# The baseline's requests, one operation each, separated by `next`: what
# zolvi sends, each request on its own, as the shell loops of single curl
# runs did before, but without a process per request.
write_curl_config() {
  local slug dir
  {
    printf 'url = %s\n' "$(quoted "$SOURCE_URL$API/functions")"
    printf 'header = %s\n' "$(quoted "apiKey: $SOURCE_KEY")" "$(quoted "Content-Type: application/json")"
    printf 'output = "/dev/null"\nsilent\nfail\n'
    for slug in "${slugs[@]}"; do
      printf 'next\nurl = %s\n' "$(quoted "$SOURCE_URL$API/functions/$slug/body")"
      printf 'header = %s\n' "$(quoted "apiKey: $SOURCE_KEY")" "$(quoted "Accept-Encoding: br, gzip")"
      printf 'output = "/dev/null"\nsilent\nfail\n'
    done
    for slug in "${slugs[@]}"; do
      dir=$WORK/functions/$slug
      printf 'next\nurl = %s\n' "$(quoted "$TARGET_URL$API/functions/deploy?slug=$slug")"
      printf 'header = %s\n' "$(quoted "apiKey: $TARGET_KEY")"
      printf 'form-string = %s\n' "$(quoted "slug=$slug")" \
        "$(quoted "metadata={\"entrypoint_path\":\"index.ts\",\"name\":\"$slug\",\"verify_jwt\":true}")"
      printf 'form = %s\n' \
        "$(quoted "index.ts=@$dir/index.ts;filename=index.ts;type=application/octet-stream")" \
        "$(quoted "lib/greet.ts=@$dir/lib/greet.ts;filename=lib/greet.ts;type=application/octet-stream")"
      printf 'output = "/dev/null"\nsilent\nfail\n'
    done
  } >"$WORK/curl.config"
}
write_curl_config

cd "$WORK"  # no .env of the repository may reach zolvi
ZOLVI_SYNC=("$ZOLVI" sync --all --source-key "$SOURCE_KEY" --source-url "$SOURCE_URL"
  --target-key "$TARGET_KEY" --target-url "$TARGET_URL")
CURL_SYNC=(curl --fail-early -K "$WORK/curl.config")

# Does the sync do the job? Its summary, and what the target lists.
if ! "${ZOLVI_SYNC[@]}" >"$WORK/sync.txt" 2>&1; then
  echo "bench: the first zolvi sync failed:" >&2
  cat "$WORK/sync.txt" >&2
  exit 1
fi
summary=$(grep -E '^   (Total|Successful|Failed):' "$WORK/sync.txt" | sed 's/^ *//' | paste -sd ',')
listed=$(env "SUPABASE_API_URL=$TARGET_URL" "SUPABASE_API_KEY=$TARGET_KEY" "$ZOLVI" list |
  grep -c '^  Slug:' || true)
# Does the baseline do its part? Every request it makes must succeed.
"${CURL_SYNC[@]}"

# One more unmeasured round warms caches, then the two alternate.
"${ZOLVI_SYNC[@]}" >/dev/null
for ((i = 0; i < BENCH_RUNS; i++)); do
  measure "$WORK/sync.rec" "${ZOLVI_SYNC[@]}"
  measure "$WORK/curl.rec" "${CURL_SYNC[@]}"
done

sync_ms=$(median "$WORK/sync.rec" 1)
curl_ms=$(median "$WORK/curl.rec" 1)
wall_ratio=$(ratio "$sync_ms" "$curl_ms")

echo "== sync: $FUNCTIONS functions of 2 files between two local instances, median of $BENCH_RUNS runs =="
printf '  %-40s %7s ms\n' "zolvi sync --all" "$sync_ms"
printf '  %-40s %7s ms\n' "curl -K: 1 list, $FUNCTIONS bundles, $FUNCTIONS deploys" "$curl_ms"
echo "  first sync's summary: $summary; the target then lists $listed function(s)"
print_check "wall time: zolvi sync / curl -K" "$wall_ratio" 1.2 ""
