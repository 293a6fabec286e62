#!/usr/bin/env bash
# A station of eight simulated TVs whose ADC Y gain drifts run by run (each
# TV's gain 4 counts higher every run): every run's values go into the TV
# records; records measurements shows the mean rising and Cpk falling below
# 1.33 while every TV still passes; the run where the first TVs go over the
# limit fails those TVs, and only those, as out of limits with the
# measurement's name, in the table, the exit status and the JUnit report;
# the CSV export holds every value.
#
#   e2e_measure.sh SIMULATOR CLIENT
#
# Exit 0 when every check passed, 1 when one failed.
set -uo pipefail
sim=$(readlink -f "$1")
pc=$(readlink -f "$2")
src=$(cd "$(dirname "$0")/../.." && pwd)

source "$src/scripts/sim_lib.sh"
work=$(mktemp -d /tmp/zz-pc-measure-XXXXXX)
failures=0
cleanup() {
  stop_sims
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL $1"
  shift
  printf '%s\n' "$@" | sed 's/^/    /'
  failures=$((failures + 1))
}

cat >"$work/adc.seq" <<'SEQ'
factory 03 00 00 => M mode enable
factory 40 00 00 => ADC COMP data : Y_Gain={y_gain:dec in 960..1000 counts}, ... ADC RGB data : R_Gain={r_gain:dec in 1000..1050},
factory 24 01 00 => RDRV : {red_drive:hex in 70..8F}
SEQ
check_out=$("$pc" check "$work/adc.seq" 2>&1) || fail "check adc.seq" "$check_out"

# TV i starts at 974 + i: run r reads 974 + i + 4 (r - 1); the limit 1000
# is first passed in run 6, by tv7 (1001) and tv8 (1002).
: >"$work/station"
for i in 1 2 3 4 5 6 7 8; do
  start_sim "$sim" "$work" "tv$i" --value "Y_Gain=ramp:$((974 + i)),4" --value GetRDRVData=127 || exit 1
  echo "tv$i $work/tv$i.tty" >>"$work/station"
done

db=$work/records.db
stats() { "$pc" records --db "$db" measurements y_gain --json; }
field() { python3 -c 'import json,sys; v=json.load(sys.stdin)[sys.argv[1]]; print("null" if v is None else v)' "$1"; }

means=()
cpks=()
warned=0
for run in 1 2 3 4 5; do
  out=$("$pc" run "$work/adc.seq" --station "$work/station" --db "$db" -q 2>&1)
  status=$?
  if [ "$status" -ne 0 ] || ! grep -q "8 TVs: 8 passed, 0 failed" <<<"$out"; then
    fail "run $run: every TV within the limits: exit $status" "$out"
  fi
  json=$(stats)
  means+=("$(field mean <<<"$json")")
  cpks+=("$(field cpk <<<"$json")")
  [ "$(field outside <<<"$json")" = 0 ] || fail "run $run: no value outside" "$json"
  if [ "$warned" = 0 ] && python3 -c 'import sys; sys.exit(0 if float(sys.argv[1]) < 1.33 else 1)' "${cpks[-1]}"; then
    warned=$run
  fi
done
echo "     mean by run: ${means[*]}"
echo "     Cpk by run:  ${cpks[*]}"
if python3 - "${means[@]}" <<'PY'
import sys
m = [float(v) for v in sys.argv[1:]]
sys.exit(0 if all(a < b for a, b in zip(m, m[1:])) else 1)
PY
then
  echo "ok   the mean rises run by run"
else
  fail "the mean rises run by run" "${means[*]}"
fi
if [ "$warned" -ge 2 ] && [ "$warned" -le 5 ]; then
  echo "ok   Cpk falls below 1.33 in run $warned, before any TV fails (first Cpk ${cpks[0]})"
else
  fail "Cpk falls below 1.33 after the first run and before a TV fails" "${cpks[*]}"
fi

# Run 6: tv7 and tv8 over the limit.
out=$("$pc" run "$work/adc.seq" --station "$work/station" --db "$db" --junit "$work/run6.xml" 2>&1)
status=$?
failed_rows=$(grep -E '^tv[0-9] ' <<<"$out" | grep -v ' pass ' | awk '{print $1}' | tr '\n' ' ')
if [ "$status" -eq 5 ] && [ "$failed_rows" = "tv7 tv8 " ] &&
  grep -q "^tv7 .*out of limits .*y_gain 1001 outside 960..1000 counts" <<<"$out" &&
  grep -q "^tv8 .*y_gain 1002 outside 960..1000 counts" <<<"$out" &&
  grep -q "8 TVs: 6 passed, 2 failed" <<<"$out"; then
  echo "ok   run 6: tv7 and tv8 fail out of limits, naming y_gain; exit 5"
else
  fail "run 6: tv7 and tv8 out of limits, exit 5 (got $status, failed: $failed_rows)" "$out"
fi
if python3 - "$work/run6.xml" <<'PY'
import sys
import xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
types = {}
for suite in root.iter("testsuite"):
    for case in suite.iter("testcase"):
        props = {p.get("name"): p.get("value") for p in case.iter("property")}
        failure = case.find("failure")
        if failure is not None:
            types[suite.get("name")] = (failure.get("type"), props.get("measurement.y_gain"))
want = {"tv7": ("out-of-limits", "1001 outside 960..1000 counts"),
        "tv8": ("out-of-limits", "1002 outside 960..1000 counts")}
sys.exit(0 if types == want else print(types) or 1)
PY
then
  echo "ok   run 6 JUnit: out-of-limits failures with the value and its limits"
else
  fail "run 6 JUnit failures"
fi

# The record and the CSV hold every value: 48 records, each with y_gain and
# r_gain, red_drive where the TV passed; the y_gain column is each TV's ramp.
"$pc" records --db "$db" export --csv >"$work/records.csv"
if python3 - "$work/records.csv" <<'PY'
import csv
import sys
rows = list(csv.DictReader(open(sys.argv[1], newline="")))
assert len(rows) == 48, len(rows)
gains = sorted(int(r["measurement.y_gain"]) for r in rows)
want = sorted(974 + i + 4 * (r - 1) for i in range(1, 9) for r in range(1, 7))
assert gains == want, gains
assert all(r["measurement.r_gain"] == "1021" for r in rows)
# The drive read runs after the ADC step: not on the TVs that failed it.
assert all((r["measurement.red_drive"] == "0x7F") == (r["result"] == "passed") for r in rows)
failed = sorted(r["fixture"] for r in rows if r["result"] == "failed")
assert failed == ["tv7", "tv8"], failed
PY
then
  echo "ok   records export --csv: 48 records, a column a measurement, every value"
else
  fail "records export --csv" "$(head -3 "$work/records.csv")"
fi
last=$("$pc" records --db "$db" show --last 1)
grep -q "y_gain .* counts" <<<"$last" || fail "records show names the measured values" "$last"
summary=$("$pc" records --db "$db" measurements y_gain)
echo "$summary" | sed 's/^/     /'
grep -q "^y_gain: 48 values, 2 outside 960..1000 counts" <<<"$summary" || fail "records measurements" "$summary"

# One TV with -q: the measured values are verdicts, shown with the step lines.
start_sim "$sim" "$work" single --value Y_Gain=1001 || exit 1
out=$("$pc" run "$work/adc.seq" --port "$SIM_LINK" -q 2>&1)
status=$?
if [ "$status" -eq 5 ] && grep -q "^ *! measured: y_gain 1001 outside 960..1000 counts$" <<<"$out" &&
  grep -q "^ *= measured: r_gain 1021 in 1000..1050$" <<<"$out" &&
  grep -q "^FAIL    2  factory 40 00 00  out of limits: y_gain 1001 outside 960..1000 counts$" <<<"$out"; then
  echo "ok   one TV with -q: each value shown, the step out of limits, exit 5"
else
  fail "one TV with -q: exit $status" "$out"
fi

[ "$failures" -eq 0 ] || exit 1
