#!/usr/bin/env bash
# Runs a Windows program under wine for the tests of the Windows build:
# wine64 directly (no 32-bit part is needed or present), a prefix of the
# build tree's own so that no developer's wine settings take part, no wine
# debug chatter on standard error, and one wine server kept up between the
# runs (starting one per program doubles the time and makes clients fail).
set -euo pipefail
build_dir=${ZOLVI_WINE_BUILD_DIR:?the build tree of the Windows build}
export WINEPREFIX="$build_dir/wine-prefix"
export WINEDEBUG=-all
# Without a display wine would try to open windows for its first-run dialogs.
export DISPLAY=
mkdir -p "$WINEPREFIX"
# Stays up 60 s after its last client, so a whole test run shares one server;
# it must not hold the output that ctest reads, or each test waits for it.
/usr/lib/wine/wineserver64 -p60 </dev/null >/dev/null 2>&1 || true
exec /usr/lib/wine/wine64 "$@"
