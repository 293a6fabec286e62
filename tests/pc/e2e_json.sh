#!/usr/bin/env bash
# Output for scripts against the simulated TV: --json of single commands
# (one object), of run on one TV and on a station (a record a TV), and
# --events (JSON Lines, to a file or standard output), every line checked
# against json_output.schema.json; what they say is what happened (the
# answers, a failure's outcome, every step); no byte of a Widevine image
# that was written and read back appears anywhere; standard output holds
# nothing but JSON. An events file that cannot be written is refused first.
#
#   e2e_json.sh SIMULATOR CLIENT SOURCE_DIR
#
# Exit 0 when every check passed, 1 when one failed.
set -uo pipefail
sim=$(readlink -f "$1")
pc=$(readlink -f "$2")
src=$(readlink -f "$3")
source "$src/tests/support/e2e_lib.sh"
e2e_work zz-pc-json
export HOME=$work ZZ_SYSTEM_CONFIG_DIR=$work/etc
start_sim "$sim" "$work" tv || exit 1
cd "$work" || exit 1
secret=SECRETWDVBYTES42
python3 -c "
image = bytearray(0x41 + i % 26 for i in range(128))
image[76:92] = b'$secret'
open('wdv.bin', 'wb').write(image)"

# valid FILE KIND: every line of FILE is a KIND the schema takes, without the secret.
valid() {
  python3 "$src/tests/pc/json_lines_check.py" "$src/tests/pc/json_output.schema.json" "$1" "$2" "$secret" ||
    fail "$1 is not what the schema says" "$(head -c 600 "$1")"
}
# field FILE LINE EXPRESSION: the Python EXPRESSION of value v (the LINEth JSON line) printed.
field() { python3 -c "import json,sys; v=json.loads(open(sys.argv[1]).read().splitlines()[int(sys.argv[2])-1]); print($3)" "$1" "$2"; }

"$pc" -p "$SIM_PORT" --json write-key wdv wdv.bin >write.json 2>write.err || fail "write-key exited $?" "$(cat write.err)"
valid write.json command
"$pc" -p "$SIM_PORT" --json --events - read wdv >read.json 2>read.err || fail "read exited $?" "$(cat read.err)"
grep '"record"' read.json >read.command
grep -v '"record"' read.json >read.events
valid read.command command
valid read.events event
[ "$(field read.command 1 'v["answer"]')" = "$(grep -o 'wdv sha256:[0-9a-f]*' read.err | head -1)" ] ||
  fail "read's answer is not the transcript's" "$(cat read.command read.err)"
[ "$(field read.command 1 'v["command"], v["outcome"], v["exit"]')" = "read ok 0" ] || fail "read: $(cat read.command)"
grep -q '"event":"verdict"' read.events || fail "no verdict event" "$(cat read.events)"
grep -q "$secret" read.err write.err && fail "the transcript holds the key image's bytes"
# A command that fails says so, and exits as it says.
"$pc" -p "$SIM_PORT" --json read hc2 >missing.json 2>/dev/null
status=$?
valid missing.json command
[ "$(field missing.json 1 'v["outcome"], v["exit"]')" = "failed $status" ] && [ "$status" = 1 ] ||
  fail "read of a missing key: exit $status: $(cat missing.json)"

# run on one TV: one record, its steps in order with their answers.
printf 'at 37,5 => KOK\nread wdv\nfactory 03 00 00\nread hc2 =>!\n' >line.seq
"$pc" -p "$SIM_PORT" --json --events run.events run line.seq >run.json 2>run.err || fail "run exited $?" "$(cat run.err)"
valid run.json tv-run
valid run.events event
[ "$(wc -l <run.json)" = 1 ] || fail "run printed $(wc -l <run.json) lines"
[ "$(field run.json 1 '[s["line"] for s in v["steps"]], [s["step"] for s in v["steps"]], v["passed"], v["outcome"]')" = \
  "[1, 2, 3, 4] ['at 37,5', 'read wdv', 'factory 03 00 00', 'read hc2'] 4 ok" ] ||
  fail "the run's record: $(cat run.json)"
# The expected failure passed, its outcome the TV's.
[ "$(field run.json 1 '[(s["expected"], s["expect_failure"], s["passed"], s["outcome"]) for s in v["steps"][::3]]')" = \
  "[('KOK', False, True, 'ok'), ('', True, True, 'failed')]" ] || fail "the steps' expectations: $(cat run.json)"
[ "$(field run.json 1 'v["steps"][0]["answer"]')" = KOK ] || fail "the AT step's answer: $(cat run.json)"
[ "$(grep -c '"event":"step"' run.events)" = 4 ] || fail "not four step events" "$(cat run.events)"

# A measured step: its value and limits in the record, its event in the stream.
printf 'factory 24 01 00 => RDRV : {red_drive:hex in 00..FF}\n' >measure.seq
"$pc" -p "$SIM_PORT" --json --events measure.events run measure.seq >measure.json 2>measure.err ||
  fail "measured run exited $?" "$(cat measure.err)"
valid measure.json tv-run
valid measure.events event
[ "$(field measure.json 1 '[(m["name"], m["kind"], m["low"], m["high"], m["in_limits"]) for m in v["steps"][0]["measurements"]]')" = \
  "[('red_drive', 'hex', '0x00', '0xFF', True)]" ] || fail "the measured step's record: $(cat measure.json)"
grep -q '"event":"measured"' measure.events || fail "no measured event" "$(cat measure.events)"

# run on a station (here of one TV, with its log): a record a TV, events named by TV.
mkdir logs
printf 'fixture1 %s\n' "$SIM_PORT" >station.txt
"$pc" --json --events - run line.seq --station station.txt --log-dir logs >station.out 2>station.err ||
  fail "station run exited $?" "$(cat station.err)"
grep '"record"' station.out >station.json
grep -v '"record"' station.out >station.events
valid station.json tv-run
valid station.events event
[ "$(field station.json 1 'v["tv"], v["passed"]')" = "fixture1 4" ] || fail "the station's record: $(cat station.json)"
grep -v -q '"tv":"fixture1"' station.events && fail "an event of no TV" "$(grep -v '"tv":"fixture1"' station.events | head -3)"
grep -q 'fixture1' station.err || fail "the station's table is not on standard error"

# An events file that cannot be written is refused before anything is sent.
out=$("$pc" -p "$SIM_PORT" --events /nonexistent/dir/e.jsonl run line.seq 2>&1)
status=$?
[ "$status" = 64 ] && [[ $out == *"/nonexistent/dir/e.jsonl"* ]] && [[ $out != *"at 37,5"* ]] ||
  fail "an unwritable events file: exit $status" "$out"

finish "JSON output"
