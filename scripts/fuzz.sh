#!/usr/bin/env bash
# Runs every libFuzzer target of the `fuzz` preset for FUZZ_SECONDS (default
# 60) each, starting from its seed corpus, and prints libFuzzer's summary per
# target. New interesting inputs stay in build-fuzz/corpus/; a crash input is
# saved under fuzz/crashes/<target>/, where the test builds replay it.
set -euo pipefail

root_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${FUZZ_SECONDS:-60}
cd "$root_dir"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

status=0
for target in build-fuzz/fuzz/fuzz_*; do
  name=${target##*/fuzz_}
  work="build-fuzz/corpus/$name"
  crashes="fuzz/crashes/$name"
  mkdir -p "$work" "$crashes"
  log="build-fuzz/$name.log"
  echo "== $name: ${seconds}s"
  if "$target" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$crashes/" \
    "$work" "fuzz/corpus/$name" >"$log" 2>&1; then
    grep -E '^(Done|stat::number_of_executed_units|stat::average_exec_per_sec|stat::peak_rss_mb)' "$log" || true
  else
    status=1
    echo "❌ $name failed; input saved under $crashes/ (details: $log)"
    grep -E 'ERROR|SUMMARY|Test unit written' "$log" || tail -20 "$log"
  fi
done
# An empty crash folder is not kept.
find fuzz/crashes -type d -empty -delete 2>/dev/null || true
exit "$status"
