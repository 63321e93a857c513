#!/usr/bin/env bash
# Random kill -9 of zolvi-instance during mixed deploys, deletes and secrets
# changes, each followed by a restart that must leave the functions folder,
# the secrets file and the store agreeing: the loop that `make test` runs 50
# times, here 500 times (KILLS=N to change it). Needs the default build.
set -euo pipefail
cd "$(dirname "$0")/.."
kills="${KILLS:-500}"
cmake --preset default >/dev/null
cmake --build build -j5 --target instance_tests >/dev/null
start=$(date +%s%N)
ZOLVI_KILL_LOOP_COUNT="$kills" build/tests/instance_tests \
  --gtest_filter='KillLoop.*' --gtest_brief=1
end=$(date +%s%N)
ms=$(((end - start) / 1000000))
printf 'kill loop: %s kills, %d.%03d s in all\n' "$kills" $((ms / 1000)) $((ms % 1000))
