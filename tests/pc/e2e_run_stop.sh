#!/usr/bin/env bash
# A run stopped by a signal keeps its report, on simulated TVs at 9600 baud
# with the inventory on SQLite:
#   single   SIGINT during one TV's key transfer: the transfer is left, its
#            image in doubt with the reason, the rest "not run: the run was
#            stopped"; JUnit complete and valid, the record stored, exit 130.
#   station  SIGTERM during a station run with logs: every TV's suite
#            complete, the logs end with the summary, exit 143.
#   twice    a second signal ends the run at once: exit 143, the image stays
#            reserved and no report is written.
# The script waits on what the run prints, never a fixed time.
#
#   e2e_run_stop.sh SIMULATOR CLIENT SOURCE_DIR
set -uo pipefail
# Job control: a background job takes SIGINT as a foreground one does.
set -m
sim=$(readlink -f "$1")
pc=$(readlink -f "$2")
src=$3
python=/usr/bin/python3
if ! command -v xmllint >/dev/null; then
  echo "skip: xmllint is missing (Debian package libxml2-utils)"
  exit 77
fi

source "$src/tests/support/e2e_lib.sh"
source "$src/tests/inventory/e2e_provision_lib.sh"
e2e_work zz-run-stop-e2e
run_pid=""
at_cleanup '[ -z "$run_pid" ] || kill -KILL "$run_pid" 2>/dev/null'
# has FILE-PATTERN REGEX: the first file matching the pattern holds REGEX.
has() { local files=($1); grep -qE -- "$2" "${files[0]}" 2>/dev/null; }
setup() {
  mkdir -p "$work/$1"
  provision_db sqlite "$work/$1"
  inv() { "$pc" inventory --db "$DB" --operator e2e "$@"; }
  provision_images 4 "$work/$1/images"
  inv --vault-key "$work/vault.key" import hc2 "$work/$1/images" >/dev/null || exit 1
  inv add-macs 00:1A:2B:00:00:00 4 >/dev/null || exit 1
  inv add-serials SN- 1 4 >/dev/null || exit 1
}
# run_pc OUT ARGS...: the client in the background, its output in OUT.
run_pc() {
  local out=$1
  shift
  "$pc" -b 9600 run "$seq" "$@" --db "$DB" --vault-key "$work/vault.key" --station-name e2e >"$out" 2>&1 &
  run_pid=$!
}
run_exits() {
  wait_exit run "$run_pid" "$1" "$2"
  run_pid=""
}
# check_junit FILE TVS: valid against the schema, a suite per TV named
# SEQUENCE.TV, a test case for every step; the key step of each TV that
# was in its transfer an error of type stopped, every later step skipped as
# not run.
check_junit() {
  xmllint --noout --schema "$src/tests/pc/junit.xsd" "$1" 2>&1 || fail "the JUnit report is not valid"
  $python - "$1" "$2" <<'PY' || fail "the JUnit report: $(cat "$1")"
import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
suites = root.findall("testsuite")
assert len(suites) == int(sys.argv[2]), len(suites)
for suite in suites:
    cases = suite.findall("testcase")
    assert len(cases) == 4, [c.get("name") for c in cases]
    key = [c for c in cases if "write-key" in c.get("name")][0]
    error = key.find("error")
    assert error is not None and error.get("type") == "stopped", ET.tostring(key)
    assert "the run was stopped during the key transfer" in error.get("message"), error.get("message")
    assert "in doubt hc2" in key.find("system-out").text, key.find("system-out").text
    last = cases[-1].find("skipped")
    assert last is not None and last.get("message") == "not run: the run was stopped", ET.tostring(cases[-1])
    assert cases[-1].get("classname") == "provisioning." + suite.get("name"), cases[-1].get("classname")
PY
}
# in_doubt_why: the audit log's reason for every image put in doubt.
in_doubt_why() {
  $python - "${DB#sqlite:}" <<'PY'
import sqlite3, sys
for (detail,) in sqlite3.connect(sys.argv[1]).execute("SELECT detail FROM audit WHERE action = 'in-doubt'"):
    print(detail)
PY
}
count() {
  inv list --state "$1" --json | $python -c 'import json, sys
print(sum(1 for i in json.load(sys.stdin)["identities"] if i["kind"] == sys.argv[1]))' "$2"
}

"$pc" inventory new-vault-key "$work/vault.key" >/dev/null || exit 1
seq=$src/examples/provisioning.seq

# one_tv NAME: a fresh inventory and TV NAME, its run started and in its key
# transfer; output in $work/NAME.out, JUnit report to $work/NAME.xml.
one_tv() {
  setup "$1"
  start_sim "$sim" "$work" "$1" --baud 9600 || exit 1
  run_pc "$work/$1.out" -p "$work/$1.tty" --junit "$work/$1.xml"
  until_true 30 has "$work/$1.out" "acknowledged \(06\)" || fail "the key transfer did not start"
}

scenario=single
one_tv single
kill -INT "$run_pid"
run_exits 130 "$work/single.out"
grep -q "^provisioning: 4 steps, 2 passed, 1 failed, 1 skipped" "$work/single.out" ||
  fail "no summary: $(cat "$work/single.out")"
check_junit "$work/single.xml" 1
[ "$(count in_doubt hc2)" = 1 ] || fail "in doubt hc2: $(count in_doubt hc2)"
[ "$(count reserved hc2)" = 0 ] || fail "reserved hc2: $(count reserved hc2)"
in_doubt_why | grep -q "^stopped: the run was stopped during the key transfer, after [0-9]* of [0-9]* lines" ||
  fail "the reason it is in doubt: $(in_doubt_why)"
"$pc" records --db "$DB" export --json | $python -c 'import json, sys
records = json.load(sys.stdin)["records"]
assert len(records) == 1, records
outcomes = [s["outcome"] for s in records[0]["steps"]]
assert outcomes[:2] == ["passed", "passed"] and outcomes[3] == "skipped", outcomes
assert "the run was stopped during the key transfer" in outcomes[2], outcomes' || fail "the record of the stopped run"
stop_sims

scenario=station
setup station
printf 'a %s\nb %s\n' "$work/a.tty" "$work/b.tty" >"$work/station.txt"
start_sim "$sim" "$work" a --baud 9600 || exit 1
start_sim "$sim" "$work" b --baud 9600 || exit 1
run_pc "$work/station.out" --station "$work/station.txt" --log-dir "$work/logs" --junit "$work/station.xml"
until_true 30 has "$work/logs/a-*.log" "acknowledged \(06\)" || fail "a's key transfer did not start"
until_true 30 has "$work/logs/b-*.log" "acknowledged \(06\)" || fail "b's key transfer did not start"
kill -TERM "$run_pid"
run_exits 143 "$work/station.out"
check_junit "$work/station.xml" 2
grep -q "^2 TVs: 0 passed, 2 failed" "$work/station.out" || fail "no station table: $(cat "$work/station.out")"
for tv in a b; do
  tail -n 1 "$work"/logs/$tv-*.log | grep -q "provisioning: 4 steps, 2 passed, 1 failed, 1 skipped" ||
    fail "$tv's log does not end with its summary: $(tail -n 3 "$work"/logs/$tv-*.log)"
done
[ "$(count in_doubt hc2)" = 2 ] || fail "in doubt hc2: $(count in_doubt hc2)"
[ "$("$pc" records --db "$DB" export --json | $python -c 'import json, sys; print(len(json.load(sys.stdin)["records"]))')" = 2 ] ||
  fail "not a record a TV"
stop_sims

scenario=twice
one_tv twice
# Held while both are sent, the run takes them one after the other (two of
# one kind would merge into one pending signal): the second ends it.
kill -STOP "$run_pid"
kill -INT "$run_pid"
kill -TERM "$run_pid"
kill -CONT "$run_pid"
run_exits 143 "$work/twice.out"
grep -q "stopped at once" "$work/twice.out" || fail "not stopped at once: $(cat "$work/twice.out")"
[ ! -e "$work/twice.xml" ] || fail "a report of the run stopped at once"
[ "$(count reserved hc2)" = 1 ] || fail "reserved hc2: $(count reserved hc2)"
stop_sims

[ "$failures" = 0 ] || exit 1
echo "run stop: ok"
