#!/usr/bin/env bash
# The host leg: builds the library, the simulated TV, the PC side and every
# test in build/host and runs the whole ctest suite there, the long runs on
# the paced cable (label slow) included. Other legs reuse this tree (python,
# kernel, soak).
#
#   scripts/test-host.sh              JOBS=N, ZZ_TEST_JOBS=N to change the parallelism
#   scripts/test-host.sh -L unit      extra ctest arguments: one label, -R NAME, ...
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
status=0
ctest --test-dir build/host -j"$ZZ_TEST_JOBS" --output-on-failure "$@" || status=$?
# The leftovers row of a partial frame on the 9600-baud cable has failed a
# few times in many runs under the full parallel suite (the line check saw
# no probe echo within its budget) and never when run alone or under CPU
# load; its cause is not found yet. When it is the only failure it runs once
# more, and the log says so; a second failure fails the leg.
intermittent=pc_e2e_line_leftovers_9600
failed=build/host/Testing/Temporary/LastTestsFailed.log
if [ "$status" != 0 ] && [ -f "$failed" ] && [ "$(sed 's/^[0-9]*://' "$failed")" = "$intermittent" ]; then
  echo "note: $intermittent failed alone; running it once more (a known intermittent, see scripts/test-host.sh)"
  status=0
  ctest --test-dir build/host --output-on-failure -R "^$intermittent\$" || status=$?
fi
exit "$status"
