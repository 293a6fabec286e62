#!/usr/bin/env bash
# Crashes: a station killed with SIGKILL at each point of an HDCP 2
# provisioning, and (postgresql) the database server restarted in the middle
# of a run. After each, no identity is free that a TV may hold and none is
# consumed that its TV does not hold. The station then starts again (on a
# port that is not there, so that the TV is left as the crash left it), which
# puts its earlier run's open reservations in doubt, and `inventory
# reconcile` against each TV settles every one by what the TV holds (held:
# consumed and on that TV's record; not held: free). Key images only: a MAC has no reader on the console, so what a
# TV holds of one cannot be settled by asking it.
#
#   e2e_crash.sh PC SIMULATOR BACKEND
set -euo pipefail
pc=$(realpath "$1")
simulator=$(realpath "$2")
backend=$3
here=$(dirname "$(realpath "$0")")
with_postgres=$here/../support/with_postgres.sh
identities=$here/e2e_identities.py
source "$here/../../scripts/sim_lib.sh"
source "$here/e2e_provision_lib.sh"

work=$(mktemp -d /tmp/zz-crash-XXXXXX)
own_server=""
cleanup() {
  provision_cleanup
  if [ -n "$own_server" ]; then "$with_postgres" --stop "$own_server" >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# The transfer of a 1024-byte image (33 HEX lines) takes about 1.3 s on a
# 19200 baud cable: long enough for every kill point to be met on its own.
readonly baud=19200

# Each row: a name, the condition the station is killed on (@LOG@ stands for
# the TV's log, @ROOT@ for its file system, @OUT@ for the station's output,
# whose table comes once every TV's record is stored; see e2e_identities.py
# kill-on), and
# what must show that the kill met its point: "no:TEXT" the log lacks TEXT,
# "hex:N" the TV took fewer than N HEX lines, "image" / "no image" the TV
# holds / does not hold an image.
kill_points=(
  "before_reservation|text:@LOG@:> read hc2|no:inventory: reserved"
  "after_reservation|text:@LOG@:inventory: reserved hc2|hex:1,no image"
  "mid_transfer|lines:@ROOT@/OAD/BIN_tmp.hex:8|no:inventory: written,no image"
  "after_hand_over|text:@LOG@:wirte MAC into tmp file|no:inventory: consumed,image"
  "after_record|text:@OUT@:1 TVs: |image"
)

provision_db "$backend" "$work"
cd "$work"
"$pc" inventory new-vault-key vault.key >/dev/null
provision_images 16 images
"$pc" inventory --db "$DB" --vault-key vault.key import hc2 images >/dev/null
echo 'write-key hc2 @inventory' >crash.seq
echo 'at 37,5 => KOK' >again.seq
echo 'ghost /nonexistent/port' >ghost.txt

failures=0
report() { printf '%-20s %s\n' "$1" "$2"; }
row_failed() {
  report "$1" "FAIL: $2"
  failures=$((failures + 1))
}

# Whether a killed run met its point.
met() {
  local log=$1 root=$2 proof=$3 item
  IFS=, read -ra items <<<"$proof"
  for item in "${items[@]}"; do
    case $item in
      no:*) ! grep -qF -- "${item#no:}" "$log" || { echo "the log shows \"${item#no:}\""; return 1; } ;;
      hex:*)
        local lines=0
        [ -f "$root/OAD/BIN_tmp.hex" ] && lines=$(wc -l <"$root/OAD/BIN_tmp.hex")
        [ "$lines" -lt "${item#hex:}" ] || { echo "the TV took $lines HEX lines"; return 1; }
        ;;
      image) [ -f "$root/ciplus/hdcp2.bin" ] || { echo "the TV holds no image"; return 1; } ;;
      "no image") [ ! -f "$root/ciplus/hdcp2.bin" ] || { echo "the TV holds an image"; return 1; } ;;
    esac
  done
}

# Checks the inventory against the TVs after a crash, reconciles each TV
# and checks again. $1 the row, $2 its station file, $3 the TVs to check.
settle() {
  local row=$1 station=$2 tvs=$3 name link out crashed
  crashed=$(/usr/bin/python3 "$identities" check crashed --pc "$pc" --db "$DB" --tvs "$tvs" --kinds hc2 2>&1) ||
    { row_failed "$row" "after the crash: $crashed"; return 1; }
  crashed="after the crash $crashed"
  "$pc" run again.seq --station ghost.txt --db "$DB" --vault-key vault.key --station-name "$row" \
    >"$row.again" 2>&1 || true
  out=$(/usr/bin/python3 "$identities" check marked --pc "$pc" --db "$DB" --tvs "$tvs" --kinds hc2 2>&1) ||
    { row_failed "$row" "$crashed; once the station started again: $out"; return 1; }
  crashed+=", once started again $out"
  while read -r name link; do
    if ! "$pc" inventory --db "$DB" --vault-key vault.key reconcile --port "$link" >"$row.$name.reconcile" 2>&1; then
      row_failed "$row" "$crashed; reconcile $name: $(head -n 1 "$row.$name.reconcile")"
      return 1
    fi
  done <"$station"
  out=$(/usr/bin/python3 "$identities" check settled --pc "$pc" --db "$DB" --tvs "$tvs" --kinds hc2 \
    --records name 2>&1) ||
    { row_failed "$row" "$crashed; after reconcile: $out"; return 1; }
  report "$row" "ok: $crashed, reconciled $out"
}

for entry in "${kill_points[@]}"; do
  IFS='|' read -r row condition proof <<<"$entry"
  provision_station "$simulator" "$work" "$row" 1 --baud "$baud"
  name="$row-tv01"
  log="logs-$row/$name-*.log"  # named by the run's start, known once it runs
  condition=${condition//@LOG@/$work/$log}
  condition=${condition//@ROOT@/$work/$name}
  condition=${condition//@OUT@/$work/$row.out}
  "$pc" run crash.seq --station "$row.txt" --db "$DB" --vault-key vault.key --station-name "$row" \
    --log-dir "logs-$row" >"$row.out" 2>&1 &
  station_pid=$!
  killed=yes
  met_on=$(/usr/bin/python3 "$identities" kill-on "$station_pid" 30 "$condition") || killed=no
  # After its table the station has nothing left to do: it may end before
  # the kill.
  [ "$row" = after_record ] && [ "$met_on" = ended ] && killed=yes
  if [ $killed = no ]; then
    wait "$station_pid" || true
    row_failed "$row" "the station was not killed on $condition ($met_on)"
    continue
  fi
  wait "$station_pid" 2>/dev/null || true
  log=$(printf '%s\n' "logs-$row/$name"-*.log | head -n 1)
  if ! why=$(met "$log" "$work/$name" "$proof"); then
    row_failed "$row" "killed too late or too early: $why"
    continue
  fi
  settle "$row" "$row.txt" tvs.txt || true
done

# The server restarted while four TVs are in their transfers: whatever the
# station makes of it, the states must stay true. A server of its own, so
# that no other test loses its server.
if [ "$backend" = postgresql ]; then
  row=server_restart
  own_server=$work/pg
  "$with_postgres" --start "$own_server" >/dev/null
  DB=$(head -n1 "$own_server/url")
  "$pc" inventory --db "$DB" --vault-key vault.key import hc2 images >/dev/null
  provision_station "$simulator" "$work/$row" "$row" 4 --baud "$baud"
  "$pc" run crash.seq --station "$row/$row.txt" --db "$DB" --vault-key vault.key --station-name "$row" \
    --log-dir "logs-$row" >"$row.out" 2>&1 &
  station_pid=$!
  if ! /usr/bin/python3 "$identities" wait-for 30 "lines:$work/$row/$row-tv01/OAD/BIN_tmp.hex:8" >/dev/null; then
    row_failed "$row" "the transfer did not start: $(tail -n 5 "$row.out")"
  else
    "$with_postgres" --restart "$own_server" >/dev/null
    if ! /usr/bin/python3 "$identities" wait-for 90 "ended:$station_pid" >/dev/null; then
      kill -KILL "$station_pid" 2>/dev/null || true
      row_failed "$row" "the station did not end after the restart"
    fi
    wait "$station_pid" 2>/dev/null || true
    settle "$row" "$row/$row.txt" "$row/tvs.txt" || true
  fi
fi
echo "crash rows on $backend: $failures failed"
[ "$failures" = 0 ]
