#!/usr/bin/env bash
# The whole test suite: host build and tests, the Python module's tests and
# the labgrid examples, the host tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, ThreadSanitizer on the receive thread, the
# ARM cross build under emulation, the library on a real ARM kernel under
# qemu-system-arm, a short run of every fuzz target and the 10 000-command
# soak under the leak checker.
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

# A leg script that is missing or not executable is a failed leg.
script_leg() {
  if [ -x "$1" ]; then "$1"; else echo "$1 is missing or not executable"; return 1; fi
}

status=0
run_leg "host" host
run_leg "python" script_leg scripts/test-python.sh
run_leg "asan+ubsan" asan
run_leg "tsan" script_leg scripts/test-tsan.sh
run_leg "arm" script_leg scripts/test-arm.sh
run_leg "kernel" script_leg scripts/test-kernel.sh
run_leg "fuzz" script_leg scripts/fuzz.sh
run_leg "soak" script_leg scripts/soak.sh

echo "==== summary"
printf '%s\n' "${legs[@]}"
passed=$(printf '%s\n' "${legs[@]}" | grep -c ': passed$' || true)
failed=$(printf '%s\n' "${legs[@]}" | grep -c ': FAILED$' || true)
echo "legs: $passed passed, $failed failed"
exit $status
