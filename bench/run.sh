#!/usr/bin/env bash
# Runs the benchmarks against the binaries in build/ (`make bench` builds them
# first; BUILD_DIR picks another build directory, BENCH_RUNS the number of
# measured runs per command). Prints medians, ratios and PASS or MISS per
# target; the load average is shown because other work on the machine skews
# every figure.
set -euo pipefail
cd "$(dirname "$0")/.."

echo "load average before: $(cut -d ' ' -f 1-3 /proc/loadavg) on $(nproc) cores"
bash bench/list.sh
echo
bash bench/deploy.sh
echo
bash bench/download.sh
echo
bash bench/sync.sh
echo
bash bench/instance_memory.sh
echo
bash bench/instance_conduct.sh
echo
bash bench/store_postgres.sh
echo
bash bench/convergence.sh
echo
bash bench/hostile_json.sh
echo
"${BUILD_DIR:-build}/bench-hostile-archive"
echo "load average after:  $(cut -d ' ' -f 1-3 /proc/loadavg)"
