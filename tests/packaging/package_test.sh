#!/usr/bin/env bash
# The two Debian packages of a release build: their files, their fields and
# dependencies, and lintian's verdict. Every warning lintian gives must be
# listed, with its reason, in packaging/lintian-accepted.txt.
set -euo pipefail
build=$1
accepted=$(dirname "$0")/../../packaging/lintian-accepted.txt
fail() { echo "package_test: $*" >&2; exit 1; }

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
for package in zolvi zolvi-instance; do
  deb=$(ls "$build/${package}_${version}-1_"*.deb 2>/dev/null | head -n 1)
  [ -n "$deb" ] || fail "no ${package}_${version}-1 package in $build"
  info=$(dpkg-deb --info "$deb")
  grep -q "^ Package: $package\$" <<<"$info" || fail "$deb: wrong package name"
  grep -q "^ Version: $version-1\$" <<<"$info" || fail "$deb: wrong version"
  grep -q '^ Depends: .*libc6' <<<"$info" || fail "$deb: no library dependencies"
  files=$(dpkg-deb --contents "$deb" | awk '{print $6}' | grep -v '/$' | LC_ALL=C sort)
  case $package in
    zolvi)
      grep -q '^ Depends: .*libcurl' <<<"$info" || fail "$deb: libcurl missing from Depends"
      expected="./usr/bin/zolvi
./usr/share/bash-completion/completions/zolvi
./usr/share/doc/zolvi/changelog.Debian.gz
./usr/share/doc/zolvi/copyright
./usr/share/fish/vendor_completions.d/zolvi.fish
./usr/share/man/man1/zolvi.1.gz
./usr/share/zsh/vendor-completions/_zolvi" ;;
    zolvi-instance)
      grep -q '^ Depends: .*adduser' <<<"$info" || fail "$deb: adduser missing from Depends"
      grep -q '^ Depends: .*libpq5' <<<"$info" || fail "$deb: libpq5 missing from Depends"
      # The instance speaks HTTP by itself; only the tests' fake servers use a library.
      ! grep -q '^ Depends: .*httplib' <<<"$info" || fail "$deb: depends on cpp-httplib"
      grep -q 'postinst' <<<"$info" || fail "$deb: no postinst"
      expected="./usr/bin/zolvi-instance
./usr/lib/systemd/system/zolvi-instance.service
./usr/share/doc/zolvi-instance/changelog.Debian.gz
./usr/share/doc/zolvi-instance/copyright
./usr/share/man/man1/zolvi-instance.1.gz" ;;
  esac
  [ "$files" = "$expected" ] || fail "$deb holds other files:
$(diff <(echo "$expected") <(echo "$files") || true)"
  # The program unpacked whole first: `file -` reads only its start, so tar
  # would die of SIGPIPE and, with pipefail, hide a program not stripped.
  program=$(mktemp)
  dpkg-deb --fsys-tarfile "$deb" | tar -xO "./usr/bin/$package" >"$program"
  kind=$(file -b "$program")
  rm -f "$program"
  [[ "$kind" != *"not stripped"* ]] || fail "$deb: the program is not stripped"

  if [ "$package" = zolvi-instance ] && command -v systemd-analyze >/dev/null; then
    unpacked=$(mktemp -d)
    dpkg-deb --fsys-tarfile "$deb" | tar -xC "$unpacked" ./usr/lib/systemd/system/zolvi-instance.service
    # The exposure rating, 0 to 10 (shown) or 0 to 100 (the threshold): the unit
    # keeps the service out of everything it does not use.
    rating=$(systemd-analyze security --offline=yes --threshold=20 \
      "$unpacked/usr/lib/systemd/system/zolvi-instance.service" 2>&1) ||
      fail "the unit's exposure is above 2.0: $(tail -n 1 <<<"$rating")"
    rm -rf "$unpacked"
    echo "package_test: $(tail -n 1 <<<"$rating")"
  fi

  # Tags lintian gives: E: fails, W: must be accepted with a reason.
  report=$(lintian --tag-display-limit 0 "$deb" 2>&1 || true)
  echo "$report" | sed "s/^/lintian $package: /"
  if grep -q '^E: ' <<<"$report"; then fail "lintian reports errors for $deb"; fi
  while read -r tag; do
    grep -q "^$tag " "$accepted" || fail "lintian warning $tag is not accepted in $accepted"
  done < <(grep '^W: ' <<<"$report" | awk '{print $3}' | sort -u)
done
echo "package_test: passed"
