#!/usr/bin/env bash
# The station that runs all shift (zuzuzizezaz-pc serve) on simulated TVs
# switched on again and again, with the inventory on SQLite:
#   shift   8 fixtures, 3 TVs each (SIGUSR1 to a simulator once its TV has a
#           verdict); one fixture's port is missing at first: offline, then it
#           runs once its simulator is there. 24 records, 24 of each identity
#           consumed, every TV a first run.
#   cycle   a TV switched off and on (SIGHUP) in the middle of its key
#           transfer fails; its start block starts the next run at once.
#   stop    SIGTERM while a TV runs: it finishes its step, the rest is not
#           run, the record says so and the station exits.
#   twice   a second SIGTERM stops at once: the key image stays reserved.
# The script waits on what the station prints and records, never a fixed time.
#
#   e2e_serve.sh SIMULATOR CLIENT SOURCE_DIR
set -uo pipefail
sim=$(readlink -f "$1")
pc=$(readlink -f "$2")
src=$3
python=/usr/bin/python3

source "$src/tests/support/e2e_lib.sh"
source "$src/tests/inventory/e2e_provision_lib.sh"
e2e_work zz-serve-e2e
serve_pid=""
at_cleanup '[ -z "$serve_pid" ] || kill -KILL "$serve_pid" 2>/dev/null'
# has FILE-PATTERN REGEX: the first file matching the pattern holds REGEX.
has() { local files=($1); grep -qE -- "$2" "${files[0]}" 2>/dev/null; }
# verdicts OUT NAME: how many TVs of fixture NAME have a verdict.
verdicts() { grep -cE "^$2: (PASS|FAIL)(,|$)" "$1"; }

# setup NAME COUNT: a fresh inventory at $work/NAME with COUNT of each identity.
setup() {
  mkdir -p "$work/$1"
  provision_db sqlite "$work/$1"
  inv() { "$pc" inventory --db "$DB" --operator e2e "$@"; }
  provision_images "$2" "$work/$1/images"
  inv --vault-key "$work/vault.key" import hc2 "$work/$1/images" >/dev/null || exit 1
  inv add-macs 00:1A:2B:00:00:00 "$2" >/dev/null || exit 1
  inv add-serials SN- 1 "$2" >/dev/null || exit 1
}
# count STATE KIND: identities of KIND in STATE.
count() {
  inv list --state "$1" --json | $python -c 'import json, sys
print(sum(1 for i in json.load(sys.stdin)["identities"] if i["kind"] == sys.argv[1]))' "$2"
}
serve() {
  "$pc" serve "$@" --db "$DB" --vault-key "$work/vault.key" --station-name e2e --retry 0.2 &
  serve_pid=$!
}
# serve_exits WANT OUT: waits for the station to end (killed after 40 s) and
# checks that it exited WANT; OUT is its output, shown on a failure.
serve_exits() {
  wait_exit serve "$serve_pid" "$1" "$2"
  serve_pid=""
}
# records: every TV record as JSON, into $work/records.json.
records() { "$pc" records --db "$DB" export --json >"$work/records.json"; }

"$pc" inventory new-vault-key "$work/vault.key" >/dev/null || exit 1
seq=$src/examples/provisioning.seq

scenario=shift
setup shift 26
: >"$work/shift.txt"
declare -A pid
for i in 1 2 3 4 5 6 7 8; do
  echo "tv$i $work/tv$i.tty" >>"$work/shift.txt"
  if [ "$i" != 8 ]; then
    start_sim "$sim" "$work" "tv$i" || exit 1
    pid[tv$i]=${SIM_PIDS[-1]}
  fi
done
serve "$seq" --station "$work/shift.txt" --runs 3 --log-dir "$work/shift-logs" >"$work/shift.out" 2>&1
until_true 20 has "$work/shift.out" "^tv8: offline: cannot open" || fail "tv8 is not shown offline"
start_sim "$sim" "$work" tv8 || exit 1
pid[tv8]=${SIM_PIDS[-1]}
# The next TV on a fixture once its TV has a verdict, until each had three.
declare -A switched
for i in 1 2 3 4 5 6 7 8; do switched[tv$i]=1; done
for ((round = 0; round < 3000 && ${#switched[@]} > 0; round++)); do
  kill -0 "$serve_pid" 2>/dev/null || break
  for tv in "${!switched[@]}"; do
    n=$(verdicts "$work/shift.out" "$tv")
    if [ "$n" -ge 3 ]; then
      unset "switched[$tv]"
    elif [ "$n" -ge "${switched[$tv]}" ]; then
      kill -USR1 "${pid[$tv]}"
      switched[$tv]=$((n + 1))
    fi
  done
  sleep 0.02
done
serve_exits 0 "$work/shift.out"
grep -q "^TVs today: 24 (24 passed, 0 failed), first-pass yield 100.0%$" "$work/shift.out" ||
  fail "the shift's line: $(tail -n 3 "$work/shift.out")"
for i in 1 2 3 4 5 6 7 8; do
  logs=("$work"/shift-logs/tv$i-*.log)
  [ "${#logs[@]}" = 1 ] && head -n 1 "${logs[0]}" | grep -q "^# started " ||
    fail "tv$i's shift log has no header: ${logs[*]}"
done
records
$python - "$work/records.json" <<'PY' || fail "the records do not match the TVs"
import collections, json, sys
records = json.load(open(sys.argv[1]))["records"]
assert len(records) == 24, len(records)
assert all(r["result"] == "passed" and r["station"] == "e2e" for r in records)
per_fixture = collections.Counter(r["fixture"] for r in records)
assert per_fixture == {f"tv{i}": 3 for i in range(1, 9)}, per_fixture
assert all(r["previous"] is None for r in records), "a fresh TV linked to an earlier record"
for kind in ("mac", "hc2", "serial"):
    given = [i["id"] for r in records for i in r["identities"] if i["kind"] == kind]
    assert len(given) == 24 and len(set(given)) == 24, (kind, given)
PY
for kind in mac hc2 serial; do
  [ "$(count consumed $kind)" = 24 ] || fail "consumed $kind: $(count consumed $kind)"
  [ "$(count free $kind)" = 2 ] || fail "free $kind: $(count free $kind)"
done
stop_sims

scenario=cycle
setup cycle 4
echo "tv $work/cycle.tty" >"$work/cycle.txt"
start_sim "$sim" "$work" cycle --baud 9600 || exit 1
cycle_pid=${SIM_PIDS[-1]}
serve "$seq" --station "$work/cycle.txt" --runs 2 --log-dir "$work/cycle-logs" >"$work/cycle.out" 2>&1
until_true 30 has "$work/cycle-logs/tv-*.log" "acknowledged \(06\)" || fail "the key transfer did not start"
kill -HUP "$cycle_pid"
serve_exits 2 "$work/cycle.out"  # protocol error: the TV restarted
# Restarted, the fixture did not wait for another TV.
[ "$(grep -c "^tv: waiting for a TV$" "$work/cycle.out")" = 1 ] || fail "the restarted TV waited"
records
$python - "$work/records.json" <<'PY' || fail "the records of the power cycle"
import json, sys
records = sorted(json.load(open(sys.argv[1]))["records"], key=lambda r: int(r["id"]))
assert [r["result"] for r in records] == ["failed", "passed"], [r["result"] for r in records]
key = [s for s in records[0]["steps"] if s["command"].startswith("write-key")][0]
assert "restarted" in key["outcome"], key
hc2 = [i for i in records[0]["identities"] if i["kind"] == "hc2"]
assert [i["state"] for i in hc2] == ["in_doubt"], hc2
PY
[ "$(count in_doubt hc2)" = 1 ] || fail "in doubt hc2: $(count in_doubt hc2)"
stop_sims

scenario=stop
setup stop 4
printf 'tv %s\nidle %s\n' "$work/stop.tty" "$work/idle.tty" >"$work/stop.txt"
start_sim "$sim" "$work" stop --baud 9600 || exit 1
start_sim "$sim" "$work" idle || exit 1
serve "$seq" --station "$work/stop.txt" >"$work/stop.out" 2>&1
# idle's TV is done and it waits for the next; tv is past its MAC.
until_true 30 has "$work/stop.out" "^idle: PASS, record" || fail "idle did not finish its TV"
until_true 30 has "$work/stop.out" "^tv: PASS +[0-9]+  set-mac" || fail "tv did not pass its second step: $(cat "$work/stop.out")"
kill -TERM "$serve_pid"
serve_exits 1 "$work/stop.out"  # failed: a step not run
records
$python - "$work/records.json" <<'PY' || fail "the stopped TV's record: $(cat "$work/records.json")"
import json, sys
records = [r for r in json.load(open(sys.argv[1]))["records"] if r["fixture"] == "tv"]
assert len(records) == 1 and records[0]["result"] == "failed", records
outcomes = [s["outcome"] for s in records[0]["steps"]]
stopped = outcomes.index("failed (not run: the station stopped before this step)")
assert stopped >= 3 and all(o == "passed" for o in outcomes[:stopped]), outcomes
assert all(o == "skipped" for o in outcomes[stopped + 1:]), outcomes
PY

stop_sims

scenario=twice
setup twice 4
echo "tv $work/twice.tty" >"$work/twice.txt"
start_sim "$sim" "$work" twice --baud 9600 || exit 1
serve "$seq" --station "$work/twice.txt" --log-dir "$work/twice-logs" >"$work/twice.out" 2>&1
until_true 30 has "$work/twice-logs/tv-*.log" "acknowledged \(06\)" || fail "the key transfer did not start"
# A second signal does not wait for the step: the image stays reserved, as
# a crash leaves it, and no record is stored.
kill -TERM "$serve_pid"
until_true 10 has "$work/twice.out" "stopping: every running TV finishes its step" || fail "no first stop"
kill -TERM "$serve_pid"
serve_exits 143 "$work/twice.out"
[ "$(count reserved hc2)" = 1 ] || fail "reserved hc2: $(count reserved hc2)"
records
[ "$($python -c 'import json, sys; print(len(json.load(open(sys.argv[1]))["records"]))' "$work/records.json")" = 0 ] ||
  fail "a record of the TV stopped at once"
stop_sims

# A sequence written for run opens with wait-start: the start block the
# fixture waited for is that step's, so the TV passes instead of waiting
# for a second start block.
scenario=wait-start
setup wait-start 2
echo "tv $work/ws.tty" >"$work/ws.txt"
printf 'wait-start => KSTART\nat 37,5 => KOK\n' >"$work/ws.seq"
start_sim "$sim" "$work" ws || exit 1
serve "$work/ws.seq" --station "$work/ws.txt" --runs 1 >"$work/ws.out" 2>&1
serve_exits 0 "$work/ws.out"
grep -q "ws.seq:1: wait-start: .*left out" "$work/ws.out" || fail "no word of the left-out step: $(cat "$work/ws.out")"
grep -q "^tv: PASS, record" "$work/ws.out" || fail "the TV did not pass: $(cat "$work/ws.out")"

[ "$failures" = 0 ] || exit 1
echo "serve: ok"
