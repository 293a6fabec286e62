#!/usr/bin/env bash
# The whole test suite, in legs: the formatting check, host build and tests,
# the Python module's tests and the labgrid examples, the tests under
# AddressSanitizer and UndefinedBehaviorSanitizer, under ThreadSanitizer,
# the ARM cross build under emulation, the library on a real ARM kernel
# under qemu-system-arm, a short run of every fuzz target and the
# 10 000-command soak under the leak checker.
#
#   scripts/test.sh              every leg (what CI runs)
#   scripts/test.sh LEG...       only those legs
#   scripts/test.sh --list       the legs, one a line
#
# Each leg is a script of its own under scripts/ and can be run alone. Legs
# run at the same time when nothing ties them: a leg that reuses another
# leg's build tree starts after that leg, and no two legs build in one tree
# at once. The processors (nproc) are shared out between the legs running:
# a leg gets JOBS = max(1, nproc / legs running), build jobs that run at a
# lower priority (scripts/build_trees.sh), so that the tests of a leg
# running beside a build keep the processors they wait on. ZZ_LEGS=N caps
# the legs running at once (default max(2, nproc / 2)).
#
# Each leg's output goes to build/logs/LEG.log; the screen shows a line for
# each leg as it ends (name, result, wall time) and the last 40 lines of the
# log of a leg that failed, then a summary ending in
#   legs: N passed, M failed; T s
# The run fails when a leg failed; a leg whose script is missing or not
# executable is a failed leg.
set -euo pipefail
cd "$(dirname "$0")/.."

# name | script | legs it starts after (when they run) | build trees it
# always builds in | build trees it builds in only when no earlier leg of
# this run built them (then it just uses them).
leg_table=(
  "format|scripts/check-format.sh|||"
  "host|scripts/test-host.sh||host|"
  "python|scripts/test-python.sh|host|host|"
  "asan|scripts/test-asan.sh||asan|"
  "tsan|scripts/test-tsan.sh||tsan|"
  "arm|scripts/test-arm.sh||arm|"
  "kernel|scripts/test-kernel.sh|host|kernel|host"
  "fuzz|scripts/fuzz.sh||fuzz|"
  "soak|scripts/soak.sh|host asan|soak|host asan"
)
declare -A script_of after_of builds_of reuses_of
all_legs=()
for row in "${leg_table[@]}"; do
  IFS='|' read -r name script after builds reuses <<<"$row"
  all_legs+=("$name")
  script_of[$name]=$script
  after_of[$name]=$after
  builds_of[$name]=$builds
  reuses_of[$name]=$reuses
done

case "${1:-}" in
  --list) printf '%s\n' "${all_legs[@]}"; exit 0 ;;
  -h | --help) sed -n '2,/^set -euo/p' "$0" | sed -e '$d' -e 's/^# \{0,1\}//'; exit 0 ;;
esac
selected=()
if [ $# -eq 0 ]; then
  selected=("${all_legs[@]}")
else
  for leg in "$@"; do
    if [ -z "${script_of[$leg]:-}" ]; then
      echo "test.sh: no leg '$leg'; the legs are: ${all_legs[*]}" >&2
      exit 64
    fi
    if [[ " ${selected[*]} " != *" $leg "* ]]; then selected+=("$leg"); fi
  done
fi

scripts/install-deps.sh
export ZZ_DEPS_INSTALLED=1
# Marks the trees built in this run (see scripts/build_trees.sh).
export ZZ_RUN_ID="$(date +%s)-$$"
cores=$(nproc)
cap=${ZZ_LEGS:-$((cores / 2 > 2 ? cores / 2 : 2))}
logs=build/logs
mkdir -p "$logs"

declare -A state start_of pid_leg trees_held_by
for leg in "${selected[@]}"; do state[$leg]=pending; done
running=0
built_trees=" "
held_trees=" "
results=()
passed=0
failed=0
run_start=$SECONDS

is_selected() { [ -n "${state[$1]:-}" ]; }

# The trees LEG would build in now: those it always builds in, and those
# it reuses that no leg of this run has built yet.
trees_of() {
  local leg=$1 tree trees=${builds_of[$1]}
  for tree in ${reuses_of[$leg]}; do
    [[ "$built_trees" == *" $tree "* ]] || trees="$trees $tree"
  done
  echo "$trees"
}

can_start() {
  local leg=$1 other tree
  for other in ${after_of[$leg]}; do
    if is_selected "$other" && [ "${state[$other]}" != done ]; then return 1; fi
  done
  for tree in $(trees_of "$leg"); do
    [[ "$held_trees" == *" $tree "* ]] && return 1
  done
  return 0
}

start_leg() {
  local leg=$1 ready=0 other jobs tree script=${script_of[$1]}
  # The job budget: the processors shared between the legs that will be
  # running (those running and those that could start now, up to the cap).
  for other in "${selected[@]}"; do
    if [ "${state[$other]}" = pending ] && can_start "$other"; then ready=$((ready + 1)); fi
  done
  local sharing=$((running + ready))
  if [ "$sharing" -gt "$cap" ]; then sharing=$cap; fi
  jobs=$((cores / sharing))
  if [ "$jobs" -lt 1 ]; then jobs=1; fi
  state[$leg]=running
  start_of[$leg]=$SECONDS
  trees_held_by[$leg]=$(trees_of "$leg")
  for tree in ${trees_held_by[$leg]}; do held_trees="$held_trees$tree "; done
  running=$((running + 1))
  if [ ! -f "$script" ] || [ ! -x "$script" ]; then
    echo "$script is missing or not executable" >"$logs/$leg.log"
    (exit 127) &
  else
    JOBS=$jobs "$script" >"$logs/$leg.log" 2>&1 </dev/null &
  fi
  pid_leg[$!]=$leg
}

# What each failed test printed (ctest --output-on-failure puts it behind
# the test's line), at most 30 lines a test: the leg's tail names the
# failed tests, this says why.
failed_tests_output() {
  awk '
    /^ *[0-9]+\/[0-9]+ Test +#[0-9]+:/ || /^ *Start +[0-9]+:/ { show = 0 }
    /^ *[0-9]+\/[0-9]+ Test +#[0-9]+:.*\*\*\*(Failed|Timeout|Exception|Not Run)/ { show = 1; n = 0; print "--- " $0; next }
    show && n < 30 { print; n++ }
  ' "$1"
}

finish_leg() {
  local leg=$1 status=$2 tree line
  local took=$((SECONDS - start_of[$leg]))
  state[$leg]=done
  running=$((running - 1))
  for tree in ${trees_held_by[$leg]}; do held_trees=${held_trees/ $tree / }; done
  for tree in ${builds_of[$leg]}; do
    if [ "$(cat "build/$tree/.zz-built" 2>/dev/null)" = "$ZZ_RUN_ID" ]; then built_trees="$built_trees$tree "; fi
  done
  if [ "$status" -eq 0 ]; then
    line=$(printf '%-7s passed %5d s' "$leg" "$took")
    passed=$((passed + 1))
  else
    line=$(printf '%-7s FAILED %5d s  (exit %d, log %s)' "$leg" "$took" "$status" "$logs/$leg.log")
    failed=$((failed + 1))
  fi
  echo "$line"
  if [ "$status" -ne 0 ]; then
    failed_tests_output "$logs/$leg.log" | sed "s/^/  $leg| /"
    tail -n 40 "$logs/$leg.log" | sed "s/^/  $leg| /"
  fi
  results+=("$line")
}

# Every leg runs as a job of its own (its own process group), so that an
# interrupted run stops each running leg with everything it started.
set -m
stop_legs() {
  local pid
  for pid in "${!pid_leg[@]}"; do
    if [ "${state[${pid_leg[$pid]}]}" = running ]; then kill -TERM -- "-$pid" 2>/dev/null || true; fi
  done
  exit 130
}
trap stop_legs INT TERM

echo "legs: ${selected[*]}; $cores processors, up to $cap legs at once; logs in $logs/"
while :; do
  for leg in "${selected[@]}"; do
    if [ "${state[$leg]}" = pending ] && [ "$running" -lt "$cap" ] && can_start "$leg"; then
      start_leg "$leg"
    fi
  done
  if [ "$running" -eq 0 ]; then break; fi
  status=0
  wait -n -p done_pid || status=$?
  finish_leg "${pid_leg[$done_pid]}" "$status"
done

echo "==== summary"
for leg in "${selected[@]}"; do
  for line in "${results[@]}"; do
    if [[ "$line" == "$(printf '%-7s ' "$leg")"* ]]; then echo "$line"; fi
  done
done
echo "legs: $passed passed, $failed failed; $((SECONDS - run_start)) s"
[ "$failed" -eq 0 ]
