#!/usr/bin/env bash
# The whole test suite: the formatting check, host build and tests, the
# Python module's tests and the labgrid examples, the host tests under
# AddressSanitizer and UndefinedBehaviorSanitizer, ThreadSanitizer on the
# receive thread, the ARM cross build under emulation, the library on a real
# ARM kernel under qemu-system-arm, a short run of every fuzz target and the
# 10 000-command soak under the leak checker (on the trees of the host and
# asan+ubsan legs).
# Every leg runs; the script fails when any leg failed, and a leg whose
# script is missing or not executable is a failed leg.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
source scripts/build_trees.sh

legs=()
status=0

run_leg() {
  local name=$1; shift
  echo "==== $name"
  local start=$SECONDS
  if "$@"; then
    legs+=("$name: passed ($((SECONDS - start)) s)")
  else
    legs+=("$name: FAILED ($((SECONDS - start)) s)")
    echo "==== $name FAILED"
    status=1
  fi
}

# A leg that is a script of its own.
run_script_leg() {
  local name=$1 script=$2
  if [ ! -f "$script" ] || [ ! -x "$script" ]; then
    echo "==== $name FAILED: $script is missing or not executable"
    legs+=("$name: FAILED ($script is missing or not executable)")
    status=1
    return
  fi
  run_leg "$name" "$script"
}

host() {
  configure_tree host &&
  cmake --build build/host -j"$ZZ_JOBS" &&
  ctest --test-dir build/host -j"$ZZ_JOBS" --output-on-failure
}

asan() {
  configure_tree asan &&
  cmake --build build/asan -j"$ZZ_JOBS" &&
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build/asan -j"$ZZ_JOBS" --output-on-failure
}

start=$SECONDS
run_script_leg "format" scripts/check-format.sh
run_leg "host" host
run_script_leg "python" scripts/test-python.sh
run_leg "asan+ubsan" asan
run_script_leg "tsan" scripts/test-tsan.sh
run_script_leg "arm" scripts/test-arm.sh
run_script_leg "kernel" scripts/test-kernel.sh
run_script_leg "fuzz" scripts/fuzz.sh
run_script_leg "soak" scripts/soak.sh

echo "==== summary"
printf '%s\n' "${legs[@]}"
passed=$(printf '%s\n' "${legs[@]}" | grep -c ': passed' || true)
failed=$(printf '%s\n' "${legs[@]}" | grep -c ': FAILED' || true)
echo "legs: $passed passed, $failed failed; $((SECONDS - start)) s"
exit $status
