#!/usr/bin/env bash
# Checks of tests/support/with_postgres.sh, one case a run:
#   test_with_postgres.sh SCRIPT CASE
# (CASE fixture checks the server of the ctest fixture instead.)
# The server is found from outside (the process listening on the URL's port,
# its socket's folder), not from what the script says about itself.
set -euo pipefail
script=$1
case_name=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/zz-pg-test.XXXXXX")
# When a case fails: the scripts it started are stopped (they clean up
# after themselves), then whatever they may have left.
runner_pids=()
leftover_pids=()
cleanup_test() {
  local p
  for p in "${runner_pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
  for p in "${runner_pids[@]}"; do timeout 10 tail --pid="$p" -s 0.05 -f /dev/null || true; done
  for p in "${leftover_pids[@]}"; do kill -KILL "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup_test EXIT

fail() {
  echo "FAIL ($case_name): $*" >&2
  exit 1
}

url_port() {
  local rest=${1##*@127.0.0.1:}
  echo "${rest%%/*}"
}

# The pid of the process listening on TCP port $1.
listener_pid() {
  ss -ltnpH "sport = :$1" | sed -n 's/.*pid=\([0-9]*\),.*/\1/p' | head -n 1
}

# The folder of the unix socket of process $1.
socket_dir() {
  local path
  path=$(ss -lxpH | grep "pid=$1," | awk '{print $5}' | grep '/\.s\.PGSQL\.' | head -n 1)
  [ -n "$path" ] && dirname "$path"
}

# The command run under the script: checks the server through its URL (the
# right password only, loopback only, may create databases), then
# reports "URL PID DIR OWN_PID" on fifo $1; then either ends with status $2
# (above 128: killed by signal $2 - 128) or, for "hold", waits until fifo $3
# is written (or it is killed).
probe() {
  cat >"$work/probe.sh" <<'PROBE'
#!/usr/bin/env bash
set -euo pipefail
report=$1 then=$2 release=${3:-}
[ -n "${ZZ_PG_URL:-}" ] || { echo "ZZ_PG_URL unset" >&2; exit 90; }
answer=$(psql "$ZZ_PG_URL" -X -Atc 'select 1')
[ "$answer" = 1 ] || { echo "select 1 gave '$answer'" >&2; exit 91; }
# Clients make a fresh database per test.
psql "$ZZ_PG_URL" -X -q -c 'create database probe_made' || { echo "cannot create a database" >&2; exit 95; }
wrong=${ZZ_PG_URL/:[0-9a-f]*@/:not-the-password@}
if psql "$wrong" -X -Atc 'select 1' >/dev/null 2>&1; then
  echo "a wrong password was let in" >&2; exit 92
fi
rest=${ZZ_PG_URL##*@127.0.0.1:}
port=${rest%%/*}
pid=$(ss -ltnpH "sport = :$port" | sed -n 's/.*pid=\([0-9]*\),.*/\1/p' | head -n 1)
[ -n "$pid" ] || { echo "nothing listens on $port" >&2; exit 93; }
others=$(ss -ltnpH | grep "pid=$pid," | awk '{print $4}' | grep -v '^127\.0\.0\.1:' || true)
[ -z "$others" ] || { echo "the server also listens on: $others" >&2; exit 94; }
sock=$(ss -lxpH | grep "pid=$pid," | awk '{print $5}' | grep '/\.s\.PGSQL\.' | head -n 1)
echo "$ZZ_PG_URL $pid $(dirname "$sock") $$" >"$report"
if [ "$then" = hold ]; then
  read -r _ <"$release"
  exit 0
fi
# A status above 128: killed by that signal.
if [ "$then" -gt 128 ]; then kill -s $((then - 128)) $$; fi
exit "$then"
PROBE
  chmod +x "$work/probe.sh"
}

# Reads the probe's report from fifo $1 into url, pid, dir, probe_pid.
read_report() {
  local line
  line=$(timeout 30 cat "$1") || fail "no report from the command"
  read -r url pid dir probe_pid <<<"$line"
  [ -n "$pid" ] && [ -d "$dir" ] || fail "bad report: $line"
  leftover_pids+=("$pid" "$probe_pid")
}

assert_gone() {
  local pid=$1 dir=$2
  ! kill -0 "$pid" 2>/dev/null || fail "server $pid still runs"
  [ ! -e "$dir" ] || fail "$dir still exists"
}

# Waits (bounded) for process $1 to end, for what ends asynchronously.
wait_gone() {
  timeout 10 tail --pid="$1" -s 0.05 -f /dev/null || fail "process $1 still runs after 10 s"
}

probe
case $case_name in
exit_status)
  # CMD's status comes back, and the server is gone on return, when CMD
  # passes, fails, or is killed.
  for want in 0 7 137; do
    mkfifo "$work/report.$want"
    status=0
    "$script" "$work/probe.sh" "$work/report.$want" "$want" &
    runner=$!
    runner_pids+=("$runner")
    read_report "$work/report.$want"
    wait "$runner" || status=$?
    [ "$status" = "$want" ] || fail "status $status, expected $want"
    assert_gone "$pid" "$dir"
  done
  ;;
signal)
  # The script stopped by a signal while CMD runs: it stops CMD and the
  # server (SIGKILL: its watcher does) and removes the folder.
  for sig in TERM INT KILL; do
    mkfifo "$work/report.$sig" "$work/release.$sig"
    # A background job of a script ignores SIGINT unless given it back.
    env --default-signal=INT "$script" "$work/probe.sh" "$work/report.$sig" hold "$work/release.$sig" &
    runner=$!
    runner_pids+=("$runner")
    read_report "$work/report.$sig"
    kill -s "$sig" "$runner"
    status=0
    wait "$runner" || status=$?
    case $sig in
    TERM) [ "$status" = 143 ] || fail "status $status after SIGTERM" ;;
    INT) [ "$status" = 130 ] || fail "status $status after SIGINT" ;;
    KILL)
      kill -KILL "$probe_pid" 2>/dev/null || true
      wait_gone "$pid"
      timeout 10 bash -c 'while [ -e "$1" ]; do sleep 0.05; done' _ "$dir" ||
        fail "$dir still exists after SIGKILL"
      ;;
    esac
    assert_gone "$pid" "$dir"
    if [ "$sig" != KILL ]; then
      ! kill -0 "$probe_pid" 2>/dev/null || fail "CMD $probe_pid still runs after SIG$sig"
    fi
  done
  ;;
parallel)
  # Two runs at the same time: each its own server, port and folder, both
  # answer while the other runs.
  for n in 1 2; do
    mkfifo "$work/report.$n" "$work/release.$n"
    "$script" "$work/probe.sh" "$work/report.$n" hold "$work/release.$n" &
    runner[n]=$!
    runner_pids+=("${runner[n]}")
  done
  read_report "$work/report.1"
  url1=$url pid1=$pid dir1=$dir
  read_report "$work/report.2"
  [ "$pid1" != "$pid" ] && [ "$dir1" != "$dir" ] || fail "both runs share server $pid"
  [ "$(url_port "$url1")" != "$(url_port "$url")" ] || fail "both runs on one port"
  for n in 1 2; do
    echo go >"$work/release.$n"
    wait "${runner[n]}" || fail "run $n failed"
  done
  assert_gone "$pid1" "$dir1"
  assert_gone "$pid" "$dir"
  ;;
start_stop)
  # --start leaves a server for others, --stop ends it; a second --start on
  # the same state folder first stops the server the first one left.
  state=$work/state
  "$script" --start "$state" >/dev/null
  url=$(cat "$state/url")
  [ "$(psql "$url" -X -Atc 'select 1')" = 1 ] || fail "no answer through $state/url"
  [ "$(stat -c %a "$state/url")" = 600 ] || fail "$state/url is not mode 600"
  pid=$(listener_pid "$(url_port "$url")")
  dir=$(socket_dir "$pid")
  leftover_pids+=("$pid")
  "$script" --start "$state" >/dev/null
  assert_gone "$pid" "$dir"
  url=$(cat "$state/url")
  pid=$(listener_pid "$(url_port "$url")")
  dir=$(socket_dir "$pid")
  leftover_pids+=("$pid")
  "$script" --stop "$state"
  assert_gone "$pid" "$dir"
  [ ! -e "$state/url" ] || fail "$state/url left behind"
  "$script" --stop "$state" || fail "a second --stop failed"
  ;;
start_owner_ends)
  # A server from --start does not outlive the process that asked for it
  # (ctest killed before its cleanup test). The owner says when --start has
  # returned and then stays until it is let go: the server is looked for
  # while its owner still runs, not in a race with its watcher.
  state=$work/state
  mkfifo "$work/started" "$work/release"
  bash -c '"$1" --start "$2" >/dev/null; echo started >"$3"; read -r _ <"$4"' \
    _ "$script" "$state" "$work/started" "$work/release" &
  runner_pids+=($!)
  timeout 60 cat "$work/started" >/dev/null || fail "--start did not return"
  url=$(cat "$state/url")
  pid=$(listener_pid "$(url_port "$url")")
  [ -n "$pid" ] || fail "no server after --start"
  dir=$(socket_dir "$pid")
  leftover_pids+=("$pid")
  echo go >"$work/release"
  wait_gone "$pid"
  ;;
restart)
  # --restart under CMD: the same URL and data answer from a new server
  # process, and the end of CMD stops that one, not the first.
  cat >"$work/restart.sh" <<'RESTART'
set -euo pipefail
script=$1 report=$2
rest=${ZZ_PG_URL##*@127.0.0.1:}
port=${rest%%/*}
old=$(listener_pid "$port")
psql "$ZZ_PG_URL" -X -q -c 'create table kept (n int); insert into kept values (1)'
"$script" --restart "$ZZ_PG_STATE_DIR"
new=$(listener_pid "$port")
[ -n "$new" ] && [ "$new" != "$old" ] || { echo "no new server: $old, then $new" >&2; exit 1; }
! kill -0 "$old" 2>/dev/null || { echo "the first server $old still runs" >&2; exit 1; }
[ "$(psql "$ZZ_PG_URL" -X -Atc 'select n from kept')" = 1 ] || { echo "data lost" >&2; exit 1; }
echo "$new $(socket_dir "$new")" >"$report"
RESTART
  export -f listener_pid socket_dir
  "$script" bash "$work/restart.sh" "$script" "$work/report" || fail "the command failed"
  read -r pid dir <"$work/report"
  leftover_pids+=("$pid")
  assert_gone "$pid" "$dir"
  ;;
fixture)
  # Under the ctest fixture: the server it started answers through the
  # file it names, and is not this script's to stop.
  [ -n "${ZZ_PG_URL_FILE:-}" ] || fail "ZZ_PG_URL_FILE unset"
  url=$(cat "$ZZ_PG_URL_FILE")
  [ "$(psql "$url" -X -Atc 'select 1')" = 1 ] || fail "no answer through $ZZ_PG_URL_FILE"
  ;;
*)
  fail "no such case"
  ;;
esac
echo "ok: $case_name"
