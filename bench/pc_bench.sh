#!/usr/bin/env bash
# Benchmarks of the test PC's client against the simulated TV with its cable
# paced at a baud rate (default 115200): round trips of "at 37,5" and of a
# factory frame, and write-key of an 8 KiB image, each against the wire time.
#
#   bench/pc_bench.sh [BAUD]
set -euo pipefail
cd "$(dirname "$0")/.."
baud=${1:-115200}
build=build/bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON >/dev/null
cmake --build "$build" --target zuzuzizezaz-sim zuzuzizezaz-pc-bench >/dev/null

work=$(mktemp -d /tmp/zuzuzizezaz-bench-XXXXXX)
sim_pid=""
cleanup() {
  if [ -n "$sim_pid" ]; then kill -TERM "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
mkfifo "$work/status"
"$build/bin/zuzuzizezaz-sim" --root "$work/tv" --link "$work/tty" --baud "$baud" >"$work/status" &
sim_pid=$!
exec {status_fd}<"$work/status"
read -r -t 10 -u "$status_fd" _port
"$build/bin/zuzuzizezaz-pc-bench" --port "$work/tty" --baud "$baud"
