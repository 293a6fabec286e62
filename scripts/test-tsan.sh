#!/usr/bin/env bash
# The ThreadSanitizer leg: builds the library, the simulated TV and the test
# programs with -fsanitize=thread and runs them; the first race report fails
# the run. The whole suite runs, so every test that starts the receive
# thread is covered whatever its name, but for the long runs on the paced
# cable (label slow), which wait on the wire and run in the host leg.
#
#   scripts/test-tsan.sh            build dir: build/tsan
#   ZZ_TSAN_BUILD_DIR=... JOBS=...  to change it; CXX to pick the compiler
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZZ_TSAN_BUILD_DIR:-$root/build/tsan}
"$root/scripts/install-deps.sh"
source "$root/scripts/build_trees.sh"

cxx=${CXX:-}
if [ -z "$cxx" ]; then
  for candidate in clang++-14 clang++ g++; do
    if command -v "$candidate" >/dev/null; then cxx=$candidate; break; fi
  done
fi

generator=()
if command -v ninja >/dev/null; then generator=(-G Ninja); fi

echo "== ThreadSanitizer build with $cxx ($build)"
cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER="$cxx" \
  -DZZ_SANITIZE=thread -DZZ_BUILD_BENCHMARKS=OFF >/dev/null
zz_build "$build"

# The sanitizer's shadow memory needs a fixed address layout on kernels with
# a wide address randomisation; run without randomisation where possible.
norandom=()
if setarch "$(uname -m)" -R true 2>/dev/null; then norandom=(setarch "$(uname -m)" -R); fi

echo "== tests under ThreadSanitizer"
# Console tests put standard error on the simulated console, so reports go
# to files, shown here at the end.
reports=$build/tsan-reports
rm -rf "$reports"
mkdir -p "$reports"
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/tests/support/tsan.supp log_path=$reports/report ${TSAN_OPTIONS:-}"
status=0
"${norandom[@]}" ctest --test-dir "$build" -j"$ZZ_TEST_JOBS" -LE slow --output-on-failure || status=$?
shopt -s nullglob
found=("$reports"/report*)
if [ ${#found[@]} -gt 0 ]; then
  echo "== ThreadSanitizer reports (${#found[@]})"
  cat "${found[@]}"
  status=1
else
  echo "ThreadSanitizer: no reports"
fi
exit "$status"
