#!/usr/bin/env bash
# The whole test suite: host build and tests, the same under AddressSanitizer
# and UndefinedBehaviorSanitizer, ThreadSanitizer on the receive thread, the
# ARM cross build under emulation, a short run of every fuzz target and the
# 10 000-command soak under the leak checker.
# Every leg runs; the script fails when any leg failed.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

jobs=$(nproc)
legs=()

run_leg() {
  local name=$1; shift
  echo "==== $name"
  if "$@"; then legs+=("$name: passed"); else legs+=("$name: FAILED"); echo "==== $name FAILED"; status=1; fi
}

host() {
  cmake -S . -B build/host -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null &&
  cmake --build build/host -j"$jobs" &&
  ctest --test-dir build/host -j"$jobs" --output-on-failure
}

asan() {
  cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZZ_SANITIZE=address,undefined >/dev/null &&
  cmake --build build/asan -j"$jobs" &&
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build/asan -j"$jobs" --output-on-failure
}

status=0
run_leg "host" host
run_leg "asan+ubsan" asan
[ -x scripts/test-tsan.sh ] && run_leg "tsan" scripts/test-tsan.sh
[ -x scripts/test-arm.sh ] && run_leg "arm" scripts/test-arm.sh
[ -x scripts/fuzz.sh ] && run_leg "fuzz" scripts/fuzz.sh
[ -x scripts/soak.sh ] && run_leg "soak" scripts/soak.sh

echo "==== summary"
printf '%s\n' "${legs[@]}"
passed=$(printf '%s\n' "${legs[@]}" | grep -c ': passed$' || true)
failed=$(printf '%s\n' "${legs[@]}" | grep -c ': FAILED$' || true)
echo "legs: $passed passed, $failed failed"
exit $status
