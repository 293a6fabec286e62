#!/usr/bin/env bash
# A station whose SQLite inventory is locked by another process past its
# busy timeout while its two simulated TVs run: neither record is lost. The
# station keeps both in its spool (mode 0600, in its log folder) and says
# so; the next run of the same station name stores them first, once each,
# and empties the spool; the spool replayed stores nothing twice.
#
#   e2e_spool.sh PC SIMULATOR
set -uo pipefail
pc=$(realpath "$1")
simulator=$(realpath "$2")
python=/usr/bin/python3
here=$(dirname "$(realpath "$0")")
source "$here/../support/e2e_lib.sh"
source "$here/e2e_provision_lib.sh"

e2e_work zz-spool
locker=""
station=""
at_cleanup '[ -z "$locker" ] || kill -KILL "$locker" 2>/dev/null'
at_cleanup '[ -z "$station" ] || kill -KILL "$station" 2>/dev/null'
at_cleanup provision_cleanup
cd "$work" || exit 1
provision_db sqlite "$work"
"$pc" inventory --db "$DB" add-macs 02:00:00:00:00:00 1 >/dev/null || fail_now "no inventory"
provision_station "$simulator" "$work" st 2 || fail_now "no simulated TVs"
printf 'wait-start => KSTART\nat 37,5 => KOK\n' >spool.seq
printf 'at 37,5 => KOK\n' >again.seq
spool=logs/records-st.spool

# records: how many records the inventory holds, and how many were spooled.
records() {
  $python -c 'import sqlite3, sys
c = sqlite3.connect(sys.argv[1])
print(*c.execute("SELECT COUNT(*), COUNT(spooled_at) FROM tv_records").fetchone())' "$work/inventory.db"
}
# run SEQUENCE OUT: a run of the station in the background.
run() { "$pc" -t 60 run "$1" --station st.txt --db "$DB" --station-name st --log-dir logs >"$2" 2>&1 & station=$!; }
# ends OUT [any]: the run of both TVs ends, every TV passed (any: whatever
# their verdicts; a TV switched on again may see its start block twice).
ends() {
  until_true 90 eval "! kill -0 $station 2>/dev/null" || fail_now "the station did not end: $(tail -n 20 "$1")"
  local status=0
  wait "$station" || status=$?
  station=""
  if [ "${2:-}" = any ]; then
    grep -q "^2 TVs: " "$1" || fail "the station did not run both TVs: $(tail -n 5 "$1")"
  else
    [ "$status" = 0 ] && grep -q "^2 TVs: 2 passed" "$1" || fail "exit $status, not 2 TVs passed: $(tail -n 5 "$1")"
  fi
}

run spool.seq first.out
wait_for first.out "inventory: station st" || fail_now "the station did not open its inventory: $(cat first.out)"
# Another process holds the file's write lock until told to let go.
$python -c 'import os, sqlite3, sys, time
c = sqlite3.connect(sys.argv[1], isolation_level=None)
c.execute("BEGIN EXCLUSIVE")
open(sys.argv[2], "w").close()
while not os.path.exists(sys.argv[3]):
    time.sleep(0.05)
c.execute("ROLLBACK")' "$work/inventory.db" locked release &
locker=$!
wait_for_file locked || fail_now "the inventory was not locked"
for pid in "${SIM_PIDS[@]}"; do kill -HUP "$pid"; done
ends first.out any
[ "$(grep -c "the TV record is kept in $spool until the database answers" first.out)" = 2 ] ||
  fail "the station did not say it kept both records: $(cat first.out)"
[ "$(wc -l <"$spool")" = 2 ] || fail "the spool holds $(wc -l <"$spool") lines, not 2"
[ "$(stat -c %a "$spool")" = 600 ] || fail "the spool has mode $(stat -c %a "$spool")"
touch release
wait "$locker"
locker=""
[ "$(records)" = "0 0" ] || fail "records while the inventory was locked: $(records)"
cp -p "$spool" kept.spool

# The next run stores what the spool kept before its own records.
run again.seq second.out
ends second.out
grep -qF "records: 2 of 2 kept in $spool stored" second.out || fail "the spool was not stored: $(cat second.out)"
[ -e "$spool" ] && fail "the spool is still there"
[ "$(records)" = "4 2" ] || fail "records after the second run: $(records), not 4 2"
"$pc" records --db "$DB" show --last 4 | grep -q "spooled: " || fail "no record shows when it was spooled"

# The same spool again (a station killed before it emptied it): nothing twice.
cp -p kept.spool "$spool"
run again.seq third.out
ends third.out
grep -qF "(2 were stored already)" third.out || fail "the replayed spool: $(cat third.out)"
[ "$(records)" = "6 2" ] || fail "records after the replay: $(records), not 6 2"
finish "spool"
