#!/usr/bin/env bash
# The test suite's wall time on a small machine: the default run of
# scripts/test.sh (every leg) pinned to two processors, 0 and 1, so that
# its job budget and the legs it runs at once follow from two processors
# (nproc counts the processors the run may use). Prints each leg's wall
# time as it ends and the run's summary with the total. Build trees that
# are warm (built before) leave mostly the tests' own time.
#
#   bench/test_time.sh                   every leg on processors 0 and 1
#   bench/test_time.sh --cpus 0-14       on other processors
#   bench/test_time.sh host asan         only those legs
set -euo pipefail
cd "$(dirname "$0")/.."
cpus=0,1
if [ "${1:-}" = --cpus ]; then
  cpus=$2
  shift 2
fi
echo "test_time: scripts/test.sh ${*:-(every leg)} on processors $cpus ($(taskset -c "$cpus" nproc) of $(nproc --all))"
exec taskset -c "$cpus" scripts/test.sh "$@"
