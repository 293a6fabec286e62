#!/usr/bin/env bash
# Soak test: 10 000 mixed commands against the simulated TV (see
# soak/soak.cpp), every answer checked. Runs the simulator twice:
#   - built with AddressSanitizer, its leak checker on at exit;
#   - a plain build, for resident memory figures without the sanitizer's
#     own bookkeeping.
# Fails when an answer was wrong, the simulator did not end cleanly or a
# leak was reported.
#
#   scripts/soak.sh [commands]       # default 10000
set -euo pipefail
cd "$(dirname "$0")/.."

commands=${1:-10000}
jobs=$(nproc)
mkdir -p build/soak
g++ -std=c++17 -O2 -Wall -Wextra -Werror -Itests/oracle soak/soak.cpp -o build/soak/zz_soak

status=0
run() {
  local name=$1 dir=$2; shift 2
  cmake -S . -B "$dir" -G Ninja -DBUILD_TESTING=ON "$@" >/dev/null
  cmake --build "$dir" -j"$jobs" --target zuzuzizezaz-sim
  echo "==== soak ($name): $commands commands"
  local leaks="$PWD/build/soak/lsan-$name"
  rm -f "$leaks".*
  if ASAN_OPTIONS="detect_leaks=1:log_path=$leaks" build/soak/zz_soak --sim "$dir/bin/zuzuzizezaz-sim" \
       --commands "$commands"; then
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

run asan build/soak-asan -DCMAKE_BUILD_TYPE=Debug -DZZ_SANITIZE=address
run plain build/soak-plain -DCMAKE_BUILD_TYPE=RelWithDebInfo
exit $status
