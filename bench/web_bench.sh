#!/usr/bin/env bash
# The station's page under load: serve on 64 paced simulated TVs without and
# with the page and 16 event streams; CPU per fixture, change-to-stream
# delay, resident memory (bench/web_bench.py has the details and options).
#
#   bench/web_bench.sh [--fixtures N] [--streams N] [--seconds S] [--baud N] [--every S]
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON >/dev/null
cmake --build "$build" --target zuzuzizezaz-sim zuzuzizezaz-pc >/dev/null
ulimit -n 4096 2>/dev/null || true
/usr/bin/python3 bench/web_bench.py --sim "$build/bin/zuzuzizezaz-sim" --pc "$build/bin/zuzuzizezaz-pc" "$@"
