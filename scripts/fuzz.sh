#!/usr/bin/env bash
# Builds the libFuzzer targets (clang 14, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs them all at the same time, each for a
# fixed time, starting from the seed corpus in fuzz/corpus/<target>/. Prints
# executions per second of every target; fails when a target finds a crash,
# a leak or a hang.
#
#   scripts/fuzz.sh                      # CI: 20 seconds per target
#   scripts/fuzz.sh 600                  # a longer run: 10 minutes per target
#   scripts/fuzz.sh 60 line_discipline   # only the named targets
#   ZZ_FUZZ_RUNS=N scripts/fuzz.sh 0 ... # each target to N executions, no time limit
#                                        # (scripts/fuzz-long.sh)
#
# New inputs found go to build/fuzz/work/<target>/ (not into the
# repository); crash reproducers to build/fuzz/artifacts/. JOBS=N limits
# the build to N parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

seconds=${1:-20}
shift || true
build=build/fuzz
targets=(receive_loop factory_frame hex_transfer line_discipline)
if [ $# -gt 0 ]; then targets=("$@"); fi
run_limit=${ZZ_FUZZ_RUNS:-}
if [ -n "$run_limit" ]; then
  limit=(-runs="$run_limit")
  budget="$run_limit executions"
else
  limit=(-max_total_time="$seconds")
  budget="$seconds s"
fi

# The seed corpus of a target; the framing target takes the receive loop's
# input format and so its seeds.
corpus_of() {
  case $1 in
    line_discipline) echo fuzz/corpus/receive_loop ;;
    *) echo "fuzz/corpus/$1" ;;
  esac
}

cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZZ_FUZZ=ON -DZZ_SANITIZE=address,undefined -DBUILD_TESTING=OFF >/dev/null
source scripts/build_trees.sh
zz_build "$build" --target zz_fuzzers

# run_target TARGET: one target's run, its output in its log.
run_target() {
  local t=$1 work="$build/work/$1"
  mkdir -p "$work"
  # The library writes its diagnostics on standard error and output, which
  # libFuzzer closes (-close_fd_mask=3); its own report stays visible.
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "$build/fuzz/fuzz_$t" "${limit[@]}" -timeout=10 -rss_limit_mb=4096 -close_fd_mask=3 \
      -print_final_stats=1 -artifact_prefix="$build/artifacts/${t}-" "$work" "$(corpus_of "$t")" \
      >"$build/fuzz_$t.log" 2>&1
}

# The targets run at the same time, each on one thread: a timed run takes
# its seconds once, not once per target.
status=0
summary=()
mkdir -p "$build/artifacts"
pids=()
for t in "${targets[@]}"; do
  echo "==== fuzz_$t: $budget"
  run_target "$t" &
  pids+=($!)
done
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  log="$build/fuzz_$t.log"
  if wait "${pids[$i]}"; then
    result="no crash"
  else
    result="FAILED (see $log and $build/artifacts/)"
    status=1
    tail -n 60 "$log"
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 || true)
  line="fuzz_$t: ${runs:-?} runs, ${rate:-?} exec/s, ${cov:-cov: ?}, $result"
  echo "$line"
  summary+=("$line")
done
echo "==== fuzz summary"
printf '%s\n' "${summary[@]}"
exit $status
