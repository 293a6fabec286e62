#!/usr/bin/env bash
# Provisioning sequences end to end on simulated TVs, with the inventory on
# one database (sqlite, or postgresql on a fresh database of the server
# ZZ_PG_URL names). Each scenario gets an inventory of its own:
#   station   4 TVs take MAC + hc2 + serial from one inventory at once: every
#             identity in one TV, each TV's stored key the image its
#             reservation names, no key byte in the logs (with -v, the
#             TV's console output included)
#   already   a TV that holds a consumed image of the inventory passes its
#             key step without a second one; --reprovision gives it a fresh one
#   empty     no hc2 image left: "inventory empty: hc2", no key call on the TV
#   refused   the TV stops before it acknowledges the write command: free
#             again, no key call on the TV
#   lost      the line goes away in the middle of the HEX lines: in doubt
#   noverify  --no-verify leaves the key written, never consumed
#   twice     a second process under a running station's name is refused
#             (75); once the first is killed, a new one starts
#   names     a station name and operator with control bytes come out
#             escaped (run, list, report) and whole in JSON; one that is
#             not UTF-8 is a usage error before anything is stored
#   badfile   a malformed station file is refused before the station's
#             reservations of an earlier run are touched
#   nodb      an @inventory step without --db: usage, nothing sent
#
#   e2e_provision.sh SIMULATOR CLIENT BACKEND SOURCE_DIR
set -uo pipefail
sim=$(readlink -f "$1")
pc=$(readlink -f "$2")
backend=$3
src=$4
python=/usr/bin/python3
if [ -z "${ZZ_PG_URL:-}" ] && [ -n "${ZZ_PG_URL_FILE:-}" ]; then
  ZZ_PG_URL=$(head -n1 "$ZZ_PG_URL_FILE")
fi
if [ "$backend" = postgresql ] && [ -z "${ZZ_PG_URL:-}" ]; then
  echo "ZZ_PG_URL is not set: no PostgreSQL server, skipped"
  exit 77
fi

source "$src/tests/support/e2e_lib.sh"
e2e_work zz-provision-e2e
pgnames=()
# The databases are dropped once the TVs have stopped.
drop_databases() {
  local name
  for name in "${pgnames[@]}"; do
    psql -q "$ZZ_PG_URL" -c "DROP DATABASE IF EXISTS $name" >/dev/null 2>&1 || true
  done
}
at_cleanup 'for pid in "${SIM_PIDS[@]}"; do kill -CONT "$pid" 2>/dev/null; done; stop_sims; drop_databases'

# new_db NAME: a fresh inventory; sets DB.
new_db() {
  if [ "$backend" = sqlite ]; then
    DB="sqlite:$work/$1.db"
    return
  fi
  local name="zz_provision_${1}_$$"
  pgnames+=("$name")
  PGOPTIONS="-c client_min_messages=warning" psql -q -v ON_ERROR_STOP=1 "$ZZ_PG_URL" \
    -c "DROP DATABASE IF EXISTS $name" -c "CREATE DATABASE $name" >/dev/null || exit 1
  DB=$($python -c 'import sys, urllib.parse as u
p = u.urlsplit(sys.argv[1]); print(u.urlunsplit(p._replace(path="/" + sys.argv[2])))' "$ZZ_PG_URL" "$name")
}

inv() { "$pc" inventory --db "$DB" --operator e2e "$@"; }

# stock HC2 MACS SERIALS: a fresh inventory with that many of each (hc2
# images of random bytes, kept in $work/images for the scan).
stock() {
  new_db "$scenario"
  mkdir -p "$work/keys-$scenario"
  $python - "$work/keys-$scenario" "$1" "$work/images" <<'PY'
import os, sys
folder, count, kept = sys.argv[1], int(sys.argv[2]), sys.argv[3]
with open(kept, "ab") as out:
    for i in range(count):
        image = os.urandom(384)
        open(os.path.join(folder, f"k{i}.bin"), "wb").write(image)
        out.write(image)
PY
  if [ "$1" -gt 0 ]; then inv --vault-key "$work/vault.key" import hc2 "$work/keys-$scenario" >/dev/null || exit 1; fi
  inv add-macs 00:1A:2B:00:00:00 "$2" >/dev/null || exit 1
  inv add-serials SN- 1 "$3" >/dev/null || exit 1
}

# count STATE KIND: how many identities of KIND are in STATE.
count() {
  inv list --state "$1" --json | $python -c 'import json, sys
print(sum(1 for i in json.load(sys.stdin)["identities"] if i["kind"] == sys.argv[1]))' "$2"
}

# start_locker, then hold_lock / release_lock: another client, connected
# ahead, takes the inventory's table of identities at once so that a
# reservation waits (SQLite's busy timeout, PostgreSQL's lock queue) until it
# is released.
start_locker() {
  if [ "$backend" = sqlite ]; then
    coproc LOCKER { $python -c 'import sqlite3, sys
db = sqlite3.connect(sys.argv[1], isolation_level=None)
sys.stdin.readline()
db.execute("BEGIN IMMEDIATE")
print("locked", flush=True)
sys.stdin.readline()
db.execute("COMMIT")' "${DB#sqlite:}"; }
  else
    coproc LOCKER { psql -q -X "$DB"; }
  fi
}
hold_lock() {
  if [ "$backend" = sqlite ]; then
    echo >&"${LOCKER[1]}"
  else
    printf 'BEGIN;\nLOCK TABLE identities IN EXCLUSIVE MODE;\n\\echo locked\n' >&"${LOCKER[1]}"
  fi
  local line
  read -r -t 10 -u "${LOCKER[0]}" line
  [ "$line" = locked ] || fail "no lock on the inventory"
}
release_lock() {
  if [ "$backend" = sqlite ]; then echo >&"${LOCKER[1]}"; else printf 'COMMIT;\n\\q\n' >&"${LOCKER[1]}"; fi
  wait "$LOCKER_PID" 2>/dev/null
}

# key_calls JOURNAL: the middleware's key store calls in a TV's journal.
key_calls() { grep -c Keywriting "$1" || true; }

"$pc" inventory new-vault-key "$work/vault.key" >/dev/null || exit 1
seq=$src/examples/provisioning.seq
printf 'write-key hc2 @inventory\n' >"$work/key.seq"
run_key() { "$pc" "$@" run "$work/key.seq" --db "$DB" --vault-key "$work/vault.key" --station-name e2e; }

scenario=station
stock 5 8 8
# Widevine images too: their reader prints 16 bytes of the image itself
# (printable ones here, at 76), which no output may show. A TV without a
# Widevine key prints nothing for its read, so each TV first gets one from a
# file (primer.bin, not in the inventory), then one from the inventory.
mkdir -p "$work/wdv"
$python - "$work/wdv" "$work/images" <<'PY'
import os, random, string, sys
folder, kept = sys.argv[1], sys.argv[2]
with open(kept, "ab") as out:
    for name in ["primer"] + [f"w{i}" for i in range(4)]:
        image = bytearray(os.urandom(384))
        image[76:92] = "".join(random.choice(string.ascii_uppercase + string.digits) for _ in range(16)).encode()
        open(os.path.join(folder if name != "primer" else folder + "/..", name + ".bin"), "wb").write(image)
        out.write(image)
PY
inv --vault-key "$work/vault.key" import wdv "$work/wdv" >/dev/null || exit 1
{ cat "$seq"; printf 'write-key wdv %s\nwrite-key wdv @inventory\nread wdv\n' "$work/primer.bin"; } >"$work/station.seq"
: >"$work/station.txt"
for tv in tv1 tv2 tv3 tv4; do
  start_sim "$sim" "$work" "$tv" || exit 1
  echo "$tv $work/$tv.tty" >>"$work/station.txt"
done
if ! "$pc" -v run "$work/station.seq" --station "$work/station.txt" --db "$DB" --vault-key "$work/vault.key" \
  --station-name e2e --log-dir "$work/logs" --junit "$work/station.xml" >"$work/station.out" 2>&1; then
  fail "the station run failed: $(cat "$work/station.out")"; exit 1
fi
inv list --state consumed --json >"$work/consumed.json"
$python - "$work" <<'PY' || fail "identities and stored keys do not agree"
import glob, hashlib, json, sys
work = sys.argv[1]
consumed = json.load(open(f"{work}/consumed.json"))["identities"]
tvs = ["tv1", "tv2", "tv3", "tv4"]
for kind in ("mac", "hc2", "serial", "wdv"):
    given = [i["reservation"]["fixture"] for i in consumed if i["kind"] == kind]
    assert sorted(given) == tvs, (kind, given)
for i in consumed:
    tv = i["reservation"]["fixture"]
    for kind, name in (("hc2", "hdcp2.bin"), ("wdv", "widevine.bin")):
        if i["kind"] == kind:
            stored = open(f"{work}/{tv}/ciplus/{name}", "rb").read()
            assert hashlib.sha256(stored).hexdigest()[:16] == i["id"], (tv, i["id"])
    (path,) = glob.glob(f"{work}/logs/{tv}-*.log")
    log = open(path).read()
    assert f"inventory: consumed {i['kind']} {i['id']}" in log, (tv, i["id"])
    assert "<HEX line 1 of 13>" in log, tv
PY
"$pc" records --db "$DB" export --json >"$work/records.json" || fail "no records export"
grep -q "wdv sha256:[0-9a-f]\{16\}" "$work"/logs/tv1-*.log || fail "tv1's log names no wdv digest"
$python - "$work/images" "$work"/logs/*.log "$work/station.out" "$work/station.xml" "$work/records.json" <<'PY' || fail "key bytes in a log"
import sys
data = open(sys.argv[1], "rb").read()
for name in sys.argv[2:]:
    kept = open(name, "rb").read()
    for at in range(0, len(data), 384):
        image = data[at:at + 384]
        for i in range(len(image) - 15):
            window = image[i:i + 16]
            for form in (window, window.hex().encode(), window.hex().upper().encode()):
                if form in kept:
                    sys.exit("16 bytes of an image in the clear in %s, at %d of its text" % (name, kept.find(form)))
PY

scenario=already
free_before=$(count free hc2)
if ! run_key --port "$work/tv1.tty" >"$work/already.out" 2>&1 ||
  ! grep -q "already provisioned: hc2" "$work/already.out"; then
  fail "the rerun did not pass as already provisioned: $(cat "$work/already.out")"
fi
[ "$(count free hc2)" = "$free_before" ] || fail "the rerun took another image"
# --reprovision: a fresh image, the old one stays consumed. With -q too, the
# inventory lines say which image went where.
"$pc" -q --port "$work/tv1.tty" run "$work/key.seq" --db "$DB" --vault-key "$work/vault.key" --station-name e2e \
  --reprovision >"$work/again.out" 2>&1 || fail "$(cat "$work/again.out")"
inv list --state consumed --json >"$work/consumed.json"
$python - "$work" <<'PY' || fail "the fresh image is not the one tv1 holds: $(cat "$work/again.out")"
import hashlib, json, re, sys
work = sys.argv[1]
out = open(f"{work}/again.out").read()
old, new = re.search(r"inventory: replaced hc2 (\w+) by (\w+)", out).groups()
assert re.search(r"inventory: consumed hc2 " + new, out), out
consumed = {i["id"]: i for i in json.load(open(f"{work}/consumed.json"))["identities"]}
assert old in consumed and new in consumed and old != new, (old, new)
stored = open(f"{work}/tv1/ciplus/hdcp2.bin", "rb").read()
assert hashlib.sha256(stored).hexdigest()[:16] == new
PY
stop_sims

scenario=empty
stock 0 4 4
start_sim "$sim" "$work" empty --journal "$work/empty.journal" || exit 1
run_key --port "$work/empty.tty" >"$work/empty.out" 2>&1
status=$?
{ [ "$status" = 66 ] && grep -q "inventory empty: hc2" "$work/empty.out"; } ||
  fail "exit $status: $(cat "$work/empty.out")"
[ "$(key_calls "$work/empty.journal")" = 0 ] || fail "the TV got a key call"

# The TV stops once it has answered the key step's read, while the
# reservation waits for a lock held on the inventory: the write command then
# gets no acknowledge, and the image is free again.
scenario=refused
stock 1 4 4
start_sim "$sim" "$work" refused --journal "$work/refused.journal" || exit 1
refused_pid=${SIM_PIDS[-1]}
start_locker
# Held until the lock is taken (the inventory is opened and written to at
# the start of the run), so the reservation cannot come first.
kill -STOP "$refused_pid"
run_key --port "$work/refused.tty" --ack-timeout 1 >"$work/refused.out" 2>&1 &
client=$!
wait_for "$work/refused.out" "inventory: station" || fail "the run did not start"
hold_lock
kill -CONT "$refused_pid"
wait_for "$work/refused.out" "HDCP2 is NULL" || fail "the TV did not answer the read"
kill -STOP "$refused_pid"
grep -q "inventory: reserved" "$work/refused.out" && fail "reserved before the lock was taken"
release_lock
wait "$client"
kill -CONT "$refused_pid"
{ grep -q "inventory: free again hc2" "$work/refused.out" && [ "$(count free hc2)" = 1 ]; } ||
  fail "not free again: $(cat "$work/refused.out")"
[ "$(key_calls "$work/refused.journal")" = 0 ] || fail "the TV got a key call"

scenario=lost
stock 1 4 4
start_sim "$sim" "$work" lost --baud 9600 || exit 1
lost_pid=${SIM_PIDS[-1]}
run_key --port "$work/lost.tty" >"$work/lost.out" 2>&1 &
client=$!
wait_for "$work/lost.out" "acknowledged (06)" || fail "the transfer did not start"
kill -KILL "$lost_pid" 2>/dev/null
wait "$lost_pid" 2>/dev/null
wait "$client"
{ grep -q "inventory: in doubt hc2" "$work/lost.out" && [ "$(count in_doubt hc2)" = 1 ]; } ||
  fail "not in doubt: $(cat "$work/lost.out")"
stop_sims

scenario=noverify
stock 1 4 4
start_sim "$sim" "$work" noverify || exit 1
run_key --port "$work/noverify.tty" --no-verify >"$work/noverify.out" 2>&1 || fail "$(cat "$work/noverify.out")"
[ "$(count written hc2)" = 1 ] || fail "a key written without its read-back is not left written"
stop_sims

# A second process under the station name of a running one is refused
# before it touches the inventory (it would put the first one's live
# reservations in doubt); once the first is killed, the name is free again.
scenario=twice
stock 2 4 4
start_sim "$sim" "$work" twice1 || exit 1
first_tv=${SIM_PIDS[-1]}
start_sim "$sim" "$work" twice2 || exit 1
kill -STOP "$first_tv"
run_key --port "$work/twice1.tty" >"$work/twice1.out" 2>&1 &
first=$!
wait_for "$work/twice1.out" "inventory: station" || fail "the first run did not start"
run_key --port "$work/twice2.tty" >"$work/twice2.out" 2>&1
status=$?
{ [ "$status" = 75 ] && grep -q "station e2e is already running" "$work/twice2.out"; } ||
  fail "a second process of station e2e: exit $status: $(cat "$work/twice2.out")"
grep -q "inventory: reserved\|marked in doubt" "$work/twice2.out" && fail "the second process used the inventory"
kill -KILL "$first"
wait "$first" 2>/dev/null
kill -CONT "$first_tv"
# The server ends the killed process's session on its own time: a moment.
for ((i = 0; i < 50; i++)); do
  run_key --port "$work/twice2.tty" >"$work/twice3.out" 2>&1
  status=$?
  [ "$status" = 75 ] || break
  sleep 0.1
done
[ "$status" = 0 ] || fail "after the first was killed: exit $status: $(cat "$work/twice3.out")"
stop_sims

# A name of the operator's typing, with SQL and terminal controls in it.
scenario=names
stock 2 4 4
start_sim "$sim" "$work" names --journal "$work/names.journal" || exit 1
hostile=$'l\'; DROP TABLE audit;--\e[2J\a'
"$pc" --port "$work/names.tty" run "$work/key.seq" --db "$DB" --vault-key "$work/vault.key" \
  --station-name "$hostile" --operator "$hostile" >"$work/names.out" 2>&1 ||
  fail "the run failed: $(cat -v "$work/names.out")"
inv list --state consumed >"$work/names.list" 2>&1 || fail "list: $(cat -v "$work/names.list")"
inv report --kind hc2 >"$work/names.report" 2>&1 || fail "report: $(cat -v "$work/names.report")"
for shown in names.out names.list names.report; do
  grep -q $'[\x01-\x08\x0b-\x1f\x7f]' "$work/$shown" && fail "raw control bytes in $shown: $(cat -v "$work/$shown")"
done
grep -qF 'DROP TABLE audit;--\x1B[2J\x07' "$work/names.list" || fail "the station is not shown: $(cat -v "$work/names.list")"
inv list --state consumed --json | $python -c 'import json, sys
ids = json.load(sys.stdin)["identities"]
assert [i["reservation"]["station"] for i in ids] == [sys.argv[1]], ids' "$hostile" ||
  fail "list --json does not hold the station as given"
# Not UTF-8: refused before the inventory is opened, so nothing of the run
# is stored and the TV gets nothing.
calls=$(key_calls "$work/names.journal")
for names in "--station-name bench"$'\xff\xfe'" --operator e2e" "--station-name e2e --operator op"$'\xc3'; do
  # shellcheck disable=SC2086 # two options and their values
  "$pc" --port "$work/names.tty" run "$work/key.seq" --db "$DB" --vault-key "$work/vault.key" $names \
    >"$work/names.utf8" 2>&1
  status=$?
  { [ "$status" = 64 ] && grep -q "not UTF-8" "$work/names.utf8"; } ||
    fail "$names: exit $status: $(cat -v "$work/names.utf8")"
done
[ "$(key_calls "$work/names.journal")" = "$calls" ] || fail "the TV got a key call"
[ "$(count reserved hc2)$(count in_doubt hc2)$(count consumed hc2)" = 001 ] || fail "a refused run changed the inventory"
inv list --state consumed --json >/dev/null || fail "list --json after the refused runs"
inv report --kind hc2 --json >/dev/null || fail "report --json after the refused runs"
stop_sims

# sql STATEMENT: runs one statement on the scenario's inventory.
sql() {
  if [ "$backend" = sqlite ]; then
    $python -c 'import sqlite3, sys
db = sqlite3.connect(sys.argv[1]); db.execute(sys.argv[2]); db.commit()' "${DB#sqlite:}" "$1"
  else
    psql -q -X -v ON_ERROR_STOP=1 "$DB" -c "$1" >/dev/null
  fi
}

# A station whose earlier run left a reservation starts again with a station
# file it cannot read as one: refused (64), the reservation as it was.
scenario=badfile
stock 2 4 4
sql "UPDATE identities SET state = 'reserved', station = 'e2e', fixture = 'tv1', port = 'x', run_id = 'earlier' WHERE id = (SELECT MIN(id) FROM identities WHERE kind = 'hc2')"
printf 'tv1\n' >"$work/badfile.txt"
"$pc" run "$work/key.seq" --station "$work/badfile.txt" --db "$DB" --vault-key "$work/vault.key" \
  --station-name e2e >"$work/badfile.out" 2>&1
status=$?
{ [ "$status" = 64 ] && grep -q "line 1: a TV is NAME PORT" "$work/badfile.out"; } ||
  fail "exit $status: $(cat "$work/badfile.out")"
[ "$(count reserved hc2)$(count in_doubt hc2)" = 10 ] || fail "the refused station changed its reservations"
grep -q "marked in doubt" "$work/badfile.out" && fail "the refused station said: $(cat "$work/badfile.out")"

scenario=nodb
start_sim "$sim" "$work" nodb --journal "$work/nodb.journal" || exit 1
"$pc" --port "$work/nodb.tty" run "$seq" --vault-key "$work/vault.key" >"$work/nodb.out" 2>&1
status=$?
{ [ "$status" = 64 ] && grep -q "give --db" "$work/nodb.out"; } || fail "exit $status: $(cat "$work/nodb.out")"
grep -qE "HandleMACEvent|Keywriting|WriteSerial" "$work/nodb.journal" && fail "the TV got a call"

[ "$failures" = 0 ] || exit 1
echo "provisioning on $backend: ok"
