#!/usr/bin/env bash
# The AddressSanitizer and UndefinedBehaviorSanitizer leg: builds build/asan
# with both sanitizers, the leak checker on, and runs the unit and short
# end-to-end tests there; the long runs on the paced cable (label slow)
# run in the host leg only. The soak leg reuses this tree.
#
#   scripts/test-asan.sh              JOBS=N, ZZ_TEST_JOBS=N to change the parallelism
#   scripts/test-asan.sh -R NAME      extra ctest arguments
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
source scripts/build_trees.sh

build_tree asan
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/asan -j"$ZZ_TEST_JOBS" -LE slow --output-on-failure "$@"
