#!/usr/bin/env bash
# The host leg: builds the library, the simulated TV, the PC side and every
# test in build/host and runs the whole ctest suite there, the long runs on
# the paced cable (label slow) included. Other legs reuse this tree (python,
# kernel, soak).
#
# The long runs wait on the wire and hardly compute: in the whole suite's
# run they go in a ctest of their own, side by side (ZZ_SLOW_TEST_JOBS at
# once, default all of them), beside the ctest of every other test
# (ZZ_TEST_JOBS at once), instead of queueing for the same few slots. None
# of them needs a fixture (the PostgreSQL server is the other ctest's).
#
#   scripts/test-host.sh              JOBS=N, ZZ_TEST_JOBS=N, ZZ_SLOW_TEST_JOBS=N to change the parallelism
#   scripts/test-host.sh -L unit      extra ctest arguments: one label, -R NAME, ... (one ctest run)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
source scripts/build_trees.sh

build_tree host
unlabelled=$(ctest --test-dir build/host -N -LE '^(unit|e2e|build)$' | sed -n 's/^ *Test *#[0-9]*: //p')
if [ -n "$unlabelled" ]; then
  echo "note: tests without a unit, e2e or build label (ctest -L leaves them out):"
  echo "$unlabelled" | sed 's/^/    /'
fi
if [ $# -gt 0 ]; then
  exec ctest --test-dir build/host -j"$ZZ_TEST_JOBS" --output-on-failure "$@"
fi
slow_log=build/host/ctest-slow.log
ctest --test-dir build/host -j"${ZZ_SLOW_TEST_JOBS:-16}" -L slow -FA '.*' --output-on-failure >"$slow_log" 2>&1 &
slow_pid=$!
trap 'kill "$slow_pid" 2>/dev/null || true' EXIT
status=0
ctest --test-dir build/host -j"$ZZ_TEST_JOBS" -LE slow --output-on-failure || status=$?
slow_status=0
wait "$slow_pid" || slow_status=$?
trap - EXIT
echo "== the long runs (label slow)"
cat "$slow_log"
[ "$status" -eq 0 ] && [ "$slow_status" -eq 0 ]
