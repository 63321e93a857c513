#!/usr/bin/env bash
# Runs clang-tidy with the checks of .clang-tidy over every source of the
# project in the compilation database; fails when any check reports.
# Usage: scripts/tidy.sh [build-dir]   (default: build)
set -euo pipefail

root_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${1:-$root_dir/build}
runner=${RUN_CLANG_TIDY:-run-clang-tidy-16}
jobs=${TIDY_JOBS:-$(nproc)}
# C++ sources only: the Windows build's database also holds its resource script.
sources="^$root_dir/(src|instance|tests|bench)/.*\\.cpp$"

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
# A MinGW-w64 build's database (build-win64): clang is told the target and
# the cross compiler's own C++ headers, which it does not find by itself.
compiler=$(python3 -c '
import json, sys
words = json.load(open(sys.argv[1]))[0]["command"].split()
print(words[1] if words[0].endswith("ccache") else words[0])' "$build_dir/compile_commands.json")
if [[ "$compiler" == *-w64-mingw32-* ]]; then
  triplet=$(basename "$compiler" | sed 's/-g++.*//')
  # g++'s own warning options (-Wno-restrict) are no concern of clang's.
  extra_args+=(-extra-arg=--target="$triplet" -extra-arg=-nostdinc++
    -extra-arg=-Wno-unknown-warning-option)
  while read -r dir; do
    [[ "$dir" == */include/c++* ]] && extra_args+=(-extra-arg=-isystem"$dir")
  done < <("$compiler" -xc++ -E -v /dev/null 2>&1 | sed -n '/^#include <...>/,/^End/p')
fi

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
