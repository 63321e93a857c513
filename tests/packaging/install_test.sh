#!/usr/bin/env bash
# `cmake --install` of a build into a temporary prefix: exactly the expected
# files, programs that run from there, the bash completion loaded from the
# installed file, manual pages that groff reads without a warning and that
# cover every command, and a service unit that systemd accepts.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "install_test: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
zsh_dir=$(sed -n 's/^ZOLVI_ZSH_COMPLETION_DIR:STRING=//p' "$build/CMakeCache.txt")

expected="bin/zolvi
bin/zolvi-instance
lib/systemd/system/zolvi-instance.service
share/bash-completion/completions/zolvi
share/doc/zolvi-instance/changelog.Debian.gz
share/doc/zolvi-instance/copyright
share/doc/zolvi/changelog.Debian.gz
share/doc/zolvi/copyright
share/fish/vendor_completions.d/zolvi.fish
share/man/man1/zolvi-instance.1.gz
share/man/man1/zolvi.1.gz
$zsh_dir/_zolvi"
expected=$(LC_ALL=C sort <<<"$expected")
actual=$(cd "$prefix" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort)
[ "$actual" = "$expected" ] || fail "installed files differ:
$(diff <(echo "$expected") <(echo "$actual") || true)"

# Read whole before they are judged: `grep -q` leaves at its first match,
# and a program still writing would then die of SIGPIPE, failing the pipe.
version=$("$prefix/bin/zolvi" version) || fail "the installed zolvi does not run"
grep -q '^zolvi version ' <<<"$version" || fail "the installed zolvi does not run"
help=$("$prefix/bin/zolvi-instance" --help) || fail "the installed zolvi-instance does not run"
grep -q '^Usage: zolvi-instance' <<<"$help" || fail "the installed zolvi-instance does not run"

# The completion function registered by the installed file, called the way
# bash calls it for `zolvi de<Tab>`.
completed=$(PATH="$prefix/bin:/usr/bin:/bin" bash --norc -c '
source "$1" || exit 2
spec=$(complete -p zolvi) || exit 3
function=${spec##*-F }
function=${function%% *}
COMP_WORDS=(zolvi de) COMP_CWORD=1 COMP_LINE="zolvi de" COMP_POINT=8 COMP_TYPE=9
COMPREPLY=()
"$function"
printf "%s\n" "${COMPREPLY[@]}"' _ "$prefix/share/bash-completion/completions/zolvi")
[ "$completed" = $'delete\ndeploy' ] || fail "bash completion gave: $completed"

for page in zolvi zolvi-instance; do
  warnings=$(zcat "$prefix/share/man/man1/$page.1.gz" | groff -man -Tutf8 -ww -z 2>&1)
  [ -z "$warnings" ] || fail "groff on $page.1: $warnings"
done
rendered=$(zcat "$prefix/share/man/man1/zolvi.1.gz" | groff -man -Tutf8 2>/dev/null | col -b)
commands=$("$prefix/bin/zolvi" help | sed -n '/^Available Commands:/,/^$/p' | awk 'NF > 1 && !/:$/ {print $1}')
[ -n "$commands" ] || fail "zolvi help lists no command"
for command in $commands; do
  grep -q "^ *zolvi $command\$" <<<"$rendered" || fail "zolvi.1 has no section for $command"
done

unit="$prefix/lib/systemd/system/zolvi-instance.service"
grep -qx "ExecStart=$prefix/bin/zolvi-instance --data %S/zolvi-instance \$ZOLVI_INSTANCE_OPTIONS" \
  "$unit" || fail "the unit does not start the installed program"
if ! command -v systemd-analyze >/dev/null; then
  echo "install_test: systemd-analyze not present, the unit is not verified"
  exit 0
fi
verified=$(systemd-analyze verify --man=no "$unit" 2>&1) || fail "systemd-analyze verify: $verified"
[ -z "$verified" ] || fail "systemd-analyze verify: $verified"
echo "install_test: passed"
