#!/usr/bin/env bash
# The Linux build's end-to-end tests against the Windows build: its test
# driver starts zolvi.exe through wine, every test but those that
# windows_e2e_skips.txt lists with their reasons.
#   windows-e2e.sh LINUX_BUILD_DIR WINDOWS_BUILD_DIR
set -euo pipefail
support_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
linux_build=$(cd "$1" && pwd)
windows_build=$(cd "$2" && pwd)

skipped=$(grep -v '^\s*\(#\|$\)' "$support_dir/windows_e2e_skips.txt" | paste -sd:)
export ZOLVI_WINE_BUILD_DIR="$windows_build"
export ZOLVI_TEST_LAUNCHER="$support_dir/wine-run.sh"
export ZOLVI_TEST_BINARY="$windows_build/zolvi.exe"
status=0
"$linux_build/tests/e2e_tests" --gtest_filter="-$skipped" --gtest_brief=1 || status=$?
"$support_dir/wine-run.sh" --stop
exit "$status"
