#!/usr/bin/env bash
# Soak test: 10 000 mixed commands against the simulated TV (see
# soak/soak.cpp), every answer checked. Runs the simulator twice:
#   - built with AddressSanitizer and UndefinedBehaviorSanitizer (the tree
#     of the asan+ubsan leg, build/asan), its leak checker on at exit;
#   - a plain build (the host leg's tree, build/host), for resident memory
#     figures without the sanitizer's own bookkeeping.
# Both trees are configured as those legs configure them, so when the legs
# ran before, only what changed is built again, and nothing when they ran
# in this run of scripts/test.sh. The driver is the plain tree's zz_soak.
# Fails when an answer was wrong, the simulator did not end cleanly or a
# leak was reported.
#
#   scripts/soak.sh [commands]       # default 10000
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
source scripts/build_trees.sh

commands=${1:-10000}
mkdir -p build/soak
build_tree host zuzuzizezaz-sim zz_soak
build_tree asan zuzuzizezaz-sim
driver=build/host/bin/zz_soak

status=0
run() {
  local name=$1 dir=$2
  echo "==== soak ($name): $commands commands"
  local leaks="$PWD/build/soak/lsan-$name"
  rm -f "$leaks".*
  if ASAN_OPTIONS="detect_leaks=1:log_path=$leaks" UBSAN_OPTIONS=print_stacktrace=1 \
       "$driver" --sim "$dir/bin/zuzuzizezaz-sim" --commands "$commands"; then
    :
  else
    status=1
  fi
  if ls "$leaks".* >/dev/null 2>&1; then
    echo "sanitizer report:"; cat "$leaks".*; status=1
  elif [ "$name" = asan ]; then
    echo "leaks: none reported"
  fi
}

run asan build/asan
run plain build/host
exit $status
