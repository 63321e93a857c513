#!/usr/bin/env bash
# The memory that hostile or large requests cost zolvi-instance: for each
# probe of bench/instance_probe.py a fresh instance, whose peak resident set
# (VmHWM) is read before and after. Keyless bodies, chunk framing and deeply
# nested secrets must cost next to nothing (target: at most 16 MiB); a deploy
# at most twice its body. INSTANCE picks another binary to compare with.
set -euo pipefail
cd "$(dirname "$0")/.."
chosen=${INSTANCE:-}
source bench/lib.sh
INSTANCE=${chosen:-$INSTANCE}
require "$INSTANCE" python3
make_work_dir

peak_kib() { awk '/^VmHWM:/ { print $2 }' "/proc/$1/status"; }

echo "zolvi-instance: peak resident set (VmHWM) added by one probe each"
# probe NAME TARGET_MIB WHAT
probe() {
  local name=$1 target=$2 what=$3 pid before after added
  start_instance "$name" "$API_KEY"
  pid=${INSTANCE_PIDS[-1]}
  before=$(peak_kib "$pid")
  python3 bench/instance_probe.py "${URL##*:}" "$API_KEY" "$name" 2>>"$WORK/probe.log"
  after=$(peak_kib "$pid")
  stop_instances
  added=$(mib $(((after - before) * 1024)))
  printf '  %-44s %8s MiB added  (target <= %s MiB)  %s\n' "$what" "$added" "$target" \
    "$(verdict "$added" "$target")"
}
probe keyless 16 "3 keyless 96 MiB bodies, 1 byte short"
probe framing 16 "200 MiB of chunk framing, 200 KB of data"
probe nested 16 "8 MiB of nested secrets arrays"
probe deploy 128 "a deploy of 64 MiB"
sed 's/^/  answer: /' "$WORK/probe.log"
