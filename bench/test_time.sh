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
#   bench/test_time.sh --fresh [--warm]  in a fresh clone of this commit, as
#                                        a new user or CI gets it: no build
#                                        tree and no compiler cache; with
#                                        --warm, then once more in that clone
#
# With --fresh the last lines are "fresh clone: T s" (and "warm tree: T s"),
# the wall time of each whole run; the clone is removed afterwards. The
# machine's load average is printed at the start and, with --fresh, after
# each run: other work on the same processors lengthens every leg.
set -euo pipefail
cd "$(dirname "$0")/.."
cpus=0,1
fresh=0
warm=0
while [ $# -gt 0 ]; do
  case $1 in
  --cpus) cpus=$2; shift 2 ;;
  --fresh) fresh=1; shift ;;
  --warm) warm=1; shift ;;
  *) break ;;
  esac
done
echo "test_time: scripts/test.sh ${*:-(every leg)} on processors $cpus ($(taskset -c "$cpus" nproc) of $(nproc --all))"
load() { echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"; }
load
if [ "$fresh" -eq 0 ]; then exec taskset -c "$cpus" scripts/test.sh "$@"; fi

# A fresh clone builds every tree from nothing: no compiler cache either.
unset CMAKE_C_COMPILER_LAUNCHER CMAKE_CXX_COMPILER_LAUNCHER CCACHE_DIR
clone=$(mktemp -d "${TMPDIR:-/tmp}/zz-test-time.XXXXXX")
trap 'rm -rf "$clone"' EXIT
git clone -q --no-hardlinks "$PWD" "$clone"
git -C "$clone" checkout -q "$(git rev-parse HEAD)"
timed_run() {
  local label=$1 start status=0
  shift
  start=$(date +%s)
  taskset -c "$cpus" "$clone/scripts/test.sh" "$@" || status=$?
  echo "$label: $(($(date +%s) - start)) s (exit $status)"
  load
  return "$status"
}
status=0
timed_run "fresh clone" "$@" || status=$?
if [ "$warm" -eq 1 ]; then timed_run "warm tree" "$@" || status=$?; fi
exit "$status"
