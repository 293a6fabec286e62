#!/usr/bin/env bash
# The production sequence on a station of simulated TVs (16 and 64 by
# default, each its own simulator paced at 115200 baud) against the same
# sequence on one TV: wall-time ratio and CPU per TV of the client and of
# the simulators.
#
#   bench/station_bench.sh [--tvs N...] [--cpus N] [--baud N]
# (--cpus N keeps the client and every simulator on the first N CPUs.)
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON >/dev/null
cmake --build "$build" --target zuzuzizezaz-sim zuzuzizezaz-pc >/dev/null
# Many TVs, each with a few descriptors of its own on the client's side.
ulimit -n 4096 2>/dev/null || true
/usr/bin/python3 bench/station_bench.py --sim "$build/bin/zuzuzizezaz-sim" --pc "$build/bin/zuzuzizezaz-pc" "$@"
