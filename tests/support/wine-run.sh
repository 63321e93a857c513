#!/usr/bin/env bash
# Runs a Windows program under wine for the tests of the Windows build:
# wine64 directly (no 32-bit part is needed or present), a prefix of the
# build tree's own so that no developer's wine settings take part, and no
# wine debug chatter on standard error.
#
# One wine server with its helper processes serves every run. They are
# started here, before the first program, with nothing of ours open: wine
# starts its helpers from the first program it runs, and helpers holding that
# program's output would keep every test waiting for them to end.
#
#   wine-run.sh PROGRAM [ARGS...]   runs the program
#   wine-run.sh --stop              ends the server and its helpers
set -euo pipefail
build_dir=${ZOLVI_WINE_BUILD_DIR:?the build tree of the Windows build}
export WINEPREFIX="$build_dir/wine-prefix"
export WINEDEBUG=-all
export DISPLAY=  # no windows for wine's first-run dialogs
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver64
mkdir -p "$WINEPREFIX"

if [ "${1:-}" = "--stop" ]; then
  "$wineserver" -k 2>/dev/null || true
  exit 0
fi

# Starting a server fails (status 2) while one runs; the one that starts it
# also starts the helpers, each run waiting for that under a lock. Neither
# may inherit the lock's descriptor.
exec 9>"$build_dir/wine-prefix.lock"
flock 9
# Up until 10 minutes after its last client.
if "$wineserver" -p600 </dev/null >/dev/null 2>&1 9>&-; then
  "$wine" wineboot.exe </dev/null >/dev/null 2>&1 9>&- || true
fi
exec 9>&-
exec "$wine" "$@"
