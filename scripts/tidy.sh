#!/usr/bin/env bash
# Runs clang-tidy with the checks of .clang-tidy over every source of the
# project in the compilation database; fails when any check reports.
# Usage: scripts/tidy.sh [build-dir]   (default: build)
set -euo pipefail

root_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${1:-$root_dir/build}
runner=${RUN_CLANG_TIDY:-run-clang-tidy-16}
jobs=${TIDY_JOBS:-$(nproc)}
sources="^$root_dir/(src|instance|tests|bench)/"

if ! tidy=$(command -v "${CLANG_TIDY:-clang-tidy-16}"); then
  echo "${CLANG_TIDY:-clang-tidy-16} is missing: run scripts/install-deps.sh" >&2
  exit 1
fi
if [ ! -f "$build_dir/compile_commands.json" ]; then
  echo "no compile_commands.json in $build_dir: configure first (cmake --preset default)" >&2
  exit 1
fi

# clang 16 names C++23 "c++2b", and reads libstdc++ 12's <expected> only when
# told that concepts are complete (undefined first, so nothing is redefined).
extra_args=(
  -extra-arg=-std=c++2b
  -extra-arg=-U__cpp_concepts
  -extra-arg=-D__cpp_concepts=202002L
)

check_all() {
  if command -v "$runner" >/dev/null 2>&1; then
    "$runner" -clang-tidy-binary "$tidy" -quiet -j "$jobs" -p "$build_dir" "${extra_args[@]}" \
      "$sources"
  else
    python3 -c 'import json, sys; print("\n".join(e["file"] for e in json.load(open(sys.argv[1]))))' \
      "$build_dir/compile_commands.json" | grep -E "$sources" |
      xargs -P "$jobs" -n 1 "$tidy" -quiet -p "$build_dir" "${extra_args[@]}"
  fi
}

# The runner echoes each command line, and clang counts the warnings it kept
# quiet in library headers: only findings are shown.
check_all 2>&1 | sed -u -e "\\#^$tidy #d" -e '/^[0-9]* warnings\? generated\.$/d'
echo "clang-tidy: no findings"
