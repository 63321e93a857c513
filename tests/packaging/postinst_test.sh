#!/usr/bin/env bash
# The zolvi-instance package's postinst on a fresh install, run inside a mount
# namespace of its own over a copy of /etc and an empty /var/lib, so that the
# machine is left as it was: it adds the system user with its private data
# folder as home, and says nothing on either stream.
set -euo pipefail
postinst=$1
fail() { echo "postinst_test: $*" >&2; exit 1; }

if [ "$(id -u)" != 0 ] || ! unshare -m true 2>/dev/null; then
  echo "postinst_test: needs root and mount namespaces; skipped"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -a /etc "$work/etc"
mkdir "$work/var-lib"
getent passwd zolvi-instance >/dev/null && fail "the machine has a zolvi-instance user already"

# shellcheck disable=SC2016 # expanded inside the namespace
unshare -m env POSTINST="$postinst" WORK="$work" sh -c '
  mount --bind "$WORK/etc" /etc && mount --bind "$WORK/var-lib" /var/lib || exit 90
  sh "$POSTINST" configure >"$WORK/out" 2>"$WORK/err"
  echo "$?" >"$WORK/status"
  getent passwd zolvi-instance | cut -d: -f6 >"$WORK/home"
  stat -c "%a %U %G" /var/lib/zolvi-instance >"$WORK/folder" 2>&1 || true
'
[ "$(cat "$work/status")" = 0 ] || fail "postinst failed: $(cat "$work/err")"
[ ! -s "$work/out" ] || fail "postinst wrote to standard output: $(cat "$work/out")"
[ ! -s "$work/err" ] || fail "postinst wrote to standard error: $(cat "$work/err")"
[ "$(cat "$work/home")" = /var/lib/zolvi-instance ] || fail "home: $(cat "$work/home")"
[ "$(cat "$work/folder")" = "700 zolvi-instance zolvi-instance" ] ||
  fail "data folder: $(cat "$work/folder")"
getent passwd zolvi-instance >/dev/null && fail "the user leaked out of the namespace"
echo "postinst_test: 1 passed, 0 failed"
