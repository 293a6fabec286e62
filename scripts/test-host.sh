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
ctest --test-dir build/host -j"$ZZ_TEST_JOBS" --output-on-failure "$@"
