#!/usr/bin/env bash
# The include check on a small tree of its own: the tree as its table allows
# passes, and each include planted against the table fails it with the line
# that names the file, the include and the rule.
# Usage: check_includes_test.sh <check_includes.py>
set -euo pipefail

checker=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A tree in the shape of the real one: layers below src/, an instance with a
# room, a program file; every include in it is allowed.
make_tree() {
  local root=$1
  mkdir -p "$root"/src/low "$root"/src/high "$root"/instance/room
  cat >"$root"/ARCHITECTURE.md <<'EOF'
# Architecture

| Folder | Role | May depend on |
|---|---|---|
| `src/low/` | The bottom. | the standard library |
| `src/high/` | Above it. | `src/low/` |
| `src/main.cpp` | The program. | `src/high/`, `src/low/` |
| `instance/room/` | A room. | `src/low/` |
| `instance/` | The server. | `instance/room/`, `src/low/` |
EOF
  printf '#pragma once\n#include <string>\n#include "low/b.hpp"\n' >"$root"/src/low/a.hpp
  printf '#pragma once\n' >"$root"/src/low/b.hpp
  printf '#pragma once\n#include "low/a.hpp"\n' >"$root"/src/high/h.hpp
  printf '#include "h.hpp"\n#include <fmt/format.h>\n' >"$root"/src/high/h.cpp
  printf '#include "high/h.hpp"\n' >"$root"/src/main.cpp
  printf '#pragma once\n#include "low/a.hpp"\n' >"$root"/instance/room/r.hpp
  printf '#include "instance/room/r.hpp"\n' >"$root"/instance/s.cpp
}

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

make_tree "$work/clean"
if ! python3 "$checker" "$work/clean" >/dev/null 2>"$work/clean.err"; then
  fail "the allowed tree is refused: $(cat "$work/clean.err")"
fi

# file to plant in | line planted (appended) | line expected on standard error
cases=(
  'src/low/b.hpp|#include "high/h.hpp"|src/low/b.hpp:2: #include "high/h.hpp" reaches src/high/, but src/low/ may include only its own files (ARCHITECTURE.md)'
  'src/low/b.hpp|#include <high/h.hpp>|src/low/b.hpp:2: #include <high/h.hpp> reaches src/high/, but src/low/ may include only its own files (ARCHITECTURE.md)'
  'src/low/b.hpp|  #  include "../high/h.hpp"|src/low/b.hpp:2: #include "../high/h.hpp" reaches src/high/, but src/low/ may include only its own files (ARCHITECTURE.md)'
  'src/high/h.cpp|#include "main.cpp"|src/high/h.cpp:3: #include "main.cpp" reaches src/main.cpp, but src/high/ may include only src/low/ (ARCHITECTURE.md)'
  'instance/room/r.hpp|#include "instance/s.cpp"|instance/room/r.hpp:3: #include "instance/s.cpp" reaches instance/, but instance/room/ may include only src/low/ (ARCHITECTURE.md)'
  'src/low/b.hpp|#include "../../ARCHITECTURE.md"|src/low/b.hpp:2: #include "../../ARCHITECTURE.md" reaches ARCHITECTURE.md, which no row covers, but src/low/ may include only its own files (ARCHITECTURE.md)'
  'src/stray/x.cpp|// a folder the table forgot|src/stray/x.cpp: no row of the table in ARCHITECTURE.md covers it'
  'ARCHITECTURE.md|| `src/other/` | Misspelt. | `src/lo/` ||check-includes: ARCHITECTURE.md: the row of src/other/ names `src/lo/`, which is no row of the table'
)
for entry in "${cases[@]}"; do
  # A planted table row holds bars itself: the planted line is everything
  # between the first bar and the last.
  file=${entry%%|*}
  planted=${entry#*|}
  planted=${planted%|*}
  expected=${entry##*|}
  tree="$work/case"
  rm -rf "$tree"
  make_tree "$tree"
  mkdir -p "$(dirname "$tree/$file")"
  if [[ $file == ARCHITECTURE.md ]]; then
    # A row of the table goes in below the last one.
    sed -i "/^| \`instance\/\` |/a $planted" "$tree/$file"
  else
    printf '%s\n' "$planted" >>"$tree/$file"
  fi
  status=0
  python3 "$checker" "$tree" >/dev/null 2>"$work/err" || status=$?
  if [[ $status -ne 1 ]]; then
    fail "$file + '$planted': exit status $status, not 1"
  elif ! grep -qxF -- "$expected" "$work/err"; then
    fail "$file + '$planted': expected '$expected', got: $(cat "$work/err")"
  fi
done

[[ $failures -eq 0 ]]
