# Shell helpers of the end-to-end test scripts (source this file): the
# simulated TVs of scripts/sim_lib.sh, a work folder removed at exit, the
# failures told and counted, and waits for what the system shows, each with
# its limit.
#
#   e2e_work PREFIX
#       makes the work folder /tmp/PREFIX-XXXXXX and sets work; at exit the
#       at_cleanup commands run in turn, every simulated TV stopped with
#       SIGSTOP goes on, all of them are stopped, and the folder is removed.
#   at_cleanup COMMAND
#       a command (one string, evaluated) for the exit, before the TVs stop.
#   fail TEXT [DETAIL...]
#       prints "FAIL TEXT" ("FAIL SCENARIO: TEXT" while $scenario is set)
#       and each DETAIL's lines indented, and counts it in failures.
#   fail_now TEXT
#       prints "FAIL: TEXT" on standard error and ends the script (exit 1).
#   finish SUBJECT
#       ends the script: 1 with the count of failed checks, else 0 with
#       "SUBJECT: every check passed".
#   until_true SECONDS COMMAND...
#       runs COMMAND every 20 ms until it succeeds; false after SECONDS.
#   wait_for FILE TEXT       until FILE holds TEXT (at most 30 s)
#   wait_for_file PATH       until PATH exists (at most 10 s)
#   wait_open PID DEVICE     until process PID holds DEVICE open (at most 10 s)
#   wait_exit NAME PID WANT OUT
#       waits for the child PID (NAME in a failure) to end, killed after 40 s,
#       and fails unless it exited WANT; OUT, its output, is shown on a failure.

source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/sim_lib.sh"

failures=0
E2E_CLEANUP=()

at_cleanup() { E2E_CLEANUP+=("$1"); }

e2e_cleanup() {
  local command pid
  for command in "${E2E_CLEANUP[@]}"; do eval "$command" || true; done
  for pid in "${SIM_PIDS[@]}"; do kill -CONT "$pid" 2>/dev/null || true; done
  stop_sims
  [ -z "${work:-}" ] || rm -rf "$work"
}

e2e_work() {
  work=$(mktemp -d "/tmp/$1-XXXXXX")
  trap e2e_cleanup EXIT
}

fail() {
  echo "FAIL ${scenario:+$scenario: }$1"
  shift
  [ $# -eq 0 ] || printf '%s\n' "$@" | sed 's/^/    /'
  failures=$((failures + 1))
}

fail_now() {
  echo "FAIL: $*" >&2
  exit 1
}

finish() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures checks failed"
    exit 1
  fi
  echo "$1: every check passed"
  exit 0
}

until_true() {
  local limit=$(($1 * 50)) i
  shift
  for ((i = 0; i < limit; i++)); do
    "$@" && return 0
    sleep 0.02
  done
  return 1
}

wait_for() { until_true 30 grep -qF -- "$2" "$1" 2>/dev/null; }

wait_for_file() { until_true 10 test -e "$1"; }

# Whether process $1 holds device $2 open.
holds_open() {
  local fd
  for fd in /proc/"$1"/fd/*; do
    [ "$(readlink "$fd" 2>/dev/null)" = "$2" ] && return 0
  done
  return 1
}

wait_open() { until_true 10 holds_open "$1" "$2"; }

wait_exit() {
  local name=$1 pid=$2 want=$3 out=$4 status
  if ! until_true 40 eval "! kill -0 $pid 2>/dev/null"; then
    fail "$name did not end: $(tail -n 20 "$out")"
    kill -KILL "$pid"
  fi
  wait "$pid"
  status=$?
  [ "$status" = "$want" ] || fail "$name exited $status, not $want: $(tail -n 20 "$out")"
}
