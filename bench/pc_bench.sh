#!/usr/bin/env bash
# Benchmarks of the test PC's client against the simulated TV with its cable
# paced at a baud rate (default 115200): the line check, round trips of
# "at 37,5" and of a factory frame, and write-key of an 8 KiB image, each
# against the wire time.
#
#   bench/pc_bench.sh [BAUD]
set -euo pipefail
cd "$(dirname "$0")/.."
baud=${1:-115200}
build=build/bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON >/dev/null
cmake --build "$build" --target zuzuzizezaz-sim zuzuzizezaz-pc-bench >/dev/null

source scripts/sim_lib.sh
work=$(mktemp -d /tmp/zuzuzizezaz-bench-XXXXXX)
trap 'stop_sims; rm -rf "$work"' EXIT
start_sim "$build/bin/zuzuzizezaz-sim" "$work" tv --baud "$baud"
"$build/bin/zuzuzizezaz-pc-bench" --port "$SIM_LINK" --baud "$baud"
