#!/usr/bin/env bash
# Crashes: a station killed with SIGKILL at each point of an HDCP 2
# provisioning, and (postgresql) the database server restarted in the middle
# of a run. After each, no identity is free that a TV may hold and none is
# consumed that its TV does not hold. The station then starts again (on a
# port that is not there, so that the TV is left as the crash left it), which
# puts its earlier run's open reservations in doubt, and `inventory
# reconcile` against each TV settles every one by what the TV holds (held:
# consumed and on that TV's record). An image the TV does not hold stays in
# doubt when nothing else on the TV shows it is the TV it was reserved for
# (a run of one image): reconcile says so, and the operator, having seen
# the TV's own key store, releases it by hand. Key images only: a MAC has no reader on the console, so what a
# TV holds of one cannot be settled by asking it. On postgresql also: the
# server away for a while under a running station (its TVs fail with 75,
# "database unavailable", and keep what they reserved; a TV after the
# server came back passes on the station's new connection); and another
# process under a station's name while the server was away (it started,
# put the station's reservation in doubt and ended before the station used
# the inventory again): the station stops with 75, never "input missing".
#
#   e2e_crash.sh PC SIMULATOR BACKEND
set -euo pipefail
pc=$(realpath "$1")
simulator=$(realpath "$2")
backend=$3
here=$(dirname "$(realpath "$0")")
with_postgres=$here/../support/with_postgres.sh
identities=$here/e2e_identities.py
source "$here/../support/e2e_lib.sh"
source "$here/e2e_provision_lib.sh"

e2e_work zz-crash
own_server=""
at_cleanup provision_cleanup
at_cleanup '[ -z "$own_server" ] || "$with_postgres" --stop "$own_server" >/dev/null 2>&1 || true'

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
  "after_record|text:@OUT@:1 TV: |image"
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
  local id held root
  while read -r name link; do
    if ! "$pc" inventory --db "$DB" --vault-key vault.key reconcile --port "$link" --station-name "$row" \
      >"$row.$name.reconcile" 2>&1; then
      row_failed "$row" "$crashed; reconcile $name: $(head -n 1 "$row.$name.reconcile")"
      return 1
    fi
    root=$(awk -v n="$name" '$2 == n { print $3 }' "$tvs")
    held=none
    [ -f "$root/ciplus/hdcp2.bin" ] && held=$(sha256sum "$root/ciplus/hdcp2.bin" | cut -c1-16)
    for id in $(sed -n 's/^hc2 \([0-9a-f]*\): .* -> in_doubt (the TV on .* is not shown to be the TV.*/\1/p' \
      "$row.$name.reconcile"); do
      [ "$id" != "$held" ] || { row_failed "$row" "$crashed; $name holds $id, left in doubt"; return 1; }
      "$pc" inventory --db "$DB" release "$id" --not-stored --reason "not in the key store of $name" \
        >>"$row.$name.reconcile" 2>&1 || { row_failed "$row" "$crashed; release $id refused"; return 1; }
    done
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
# fresh_server_station COUNT: the server of its own started again with a
# fresh inventory, and a station of COUNT TVs for row $row; sets DB and
# first_sim (the index of its first TV in SIM_PIDS).
fresh_server_station() {
  "$with_postgres" --stop "$own_server" >/dev/null
  "$with_postgres" --start "$own_server" >/dev/null
  DB=$(head -n1 "$own_server/url")
  "$pc" inventory --db "$DB" --vault-key vault.key import hc2 images >/dev/null
  first_sim=${#SIM_PIDS[@]}
  provision_station "$simulator" "$work/$row" "$row" "$1" --baud "$baud"
}

# The server away for a while under a running station (a server of its own
# again, with a fresh inventory). Two TVs are in their transfers when it
# goes: they fail with "database unavailable" (75) and their images stay
# reserved for them. A third TV reaches its reservation while the server is
# away: 75, nothing sent. A fourth starts once the server is back: the
# station's connection is made again and the TV passes. A TV is held back
# by stopping its simulator (SIGSTOP) until its moment comes.
if [ "$backend" = postgresql ]; then
  row=server_outage
  fresh_server_station 4
  tv_pid() { echo "${SIM_PIDS[$((first_sim + $1 - 1))]}"; }
  logs=$work/logs-$row
  unavailable() { echo "text:$logs/$row-tv0$1-*.log:database unavailable"; }
  kill -STOP "$(tv_pid 3)" "$(tv_pid 4)"
  "$pc" -t 60 --ack-timeout 60 run crash.seq --station "$row/$row.txt" --db "$DB" --vault-key vault.key \
    --station-name "$row" --log-dir "$logs" >"$row.out" 2>&1 &
  station_pid=$!
  why=""
  wait_all() {
    local timeout=$1 condition
    shift
    for condition in "$@"; do
      /usr/bin/python3 "$identities" wait-for "$timeout" "$condition" >/dev/null || return 1
    done
  }
  if ! wait_all 30 "lines:$work/$row/$row-tv01/OAD/BIN_tmp.hex:4" "lines:$work/$row/$row-tv02/OAD/BIN_tmp.hex:4"; then
    why="the transfers did not start: $(tail -n 5 "$row.out")"
  else
    # The two transfers wait while the server goes down, however long that
    # takes: they end only once it is away.
    kill -STOP "$(tv_pid 1)" "$(tv_pid 2)"
    "$with_postgres" --down "$own_server" >/dev/null
    kill -CONT "$(tv_pid 1)" "$(tv_pid 2)" "$(tv_pid 3)"
    wait_all 60 "$(unavailable 1)" "$(unavailable 2)" "$(unavailable 3)" ||
      why="with the server away, not every TV failed with database unavailable: $(tail -n 8 "$row.out")"
    "$with_postgres" --up "$own_server" >/dev/null
  fi
  kill -CONT "$(tv_pid 1)" "$(tv_pid 2)" "$(tv_pid 3)" "$(tv_pid 4)"
  if ! /usr/bin/python3 "$identities" wait-for 90 "ended:$station_pid" >/dev/null; then
    kill -KILL "$station_pid" 2>/dev/null || true
    why="${why:-the station did not end}"
  fi
  status=0
  wait "$station_pid" 2>/dev/null || status=$?
  # Each TV's row of the station's table: the outcome names what happened.
  table_row() { grep -E "^$row-tv0$1 " "$row.out" | tail -n 1; }
  for tv in 1 2 3; do
    [ -n "$why" ] || table_row "$tv" | grep -q "database unavailable" ||
      why="tv0$tv: $(table_row "$tv")"
  done
  [ -n "$why" ] || table_row 4 | grep -Eq "^$row-tv04 +pass " || why="tv04 after the server came back: $(table_row 4)"
  [ -n "$why" ] || [ "$status" = 75 ] || why="the station exited $status, not 75"
  # The TV that met the server away got nothing: no key call, no image.
  [ -n "$why" ] || ! grep -q "ORV_Keywriting\|BIN_tmp" "$work/$row/$row-tv03.journal" ||
    why="tv03 was sent a key during the outage"
  [ -n "$why" ] || [ ! -f "$work/$row/$row-tv03/ciplus/hdcp2.bin" ] || why="tv03 holds an image"
  if [ -n "$why" ]; then
    row_failed "$row" "$why"
  else
    settle "$row" "$row/$row.txt" "$row/tvs.txt" || true
  fi
fi
# The server restarted under a station in the middle of a transfer, and
# while the station's TV is held back (SIGSTOP), another process runs under
# the station's name: with the station's lock gone with its connection, it
# starts and puts the reservation in doubt. When the TV goes on, the
# station takes its lock again on its new connection, finds that another
# process has run under its name, and stops: its step is 75 "database
# unavailable" (the image was sent; the inventory says in doubt), and a
# reconcile settles what the TV holds.
if [ "$backend" = postgresql ]; then
  row=restart_rival
  fresh_server_station 1
  tv=${SIM_PIDS[$first_sim]}
  "$pc" -t 60 --ack-timeout 60 run crash.seq --station "$row/$row.txt" --db "$DB" --vault-key vault.key \
    --station-name "$row" --log-dir "logs-$row" >"$row.out" 2>&1 &
  station_pid=$!
  why=""
  if ! /usr/bin/python3 "$identities" wait-for 30 "lines:$work/$row/$row-tv01/OAD/BIN_tmp.hex:4" >/dev/null; then
    why="the transfer did not start: $(tail -n 5 "$row.out")"
  else
    kill -STOP "$tv"
    "$with_postgres" --restart "$own_server" >/dev/null
    "$pc" run again.seq --station ghost.txt --db "$DB" --vault-key vault.key --station-name "$row" \
      >"$row.rival" 2>&1 || true
    grep -q "1 reservations of an earlier run marked in doubt" "$row.rival" ||
      why="the other process under the name did not start: $(head -n 3 "$row.rival")"
    kill -CONT "$tv"
  fi
  kill -CONT "$tv"
  if ! /usr/bin/python3 "$identities" wait-for 90 "ended:$station_pid" >/dev/null; then
    kill -KILL "$station_pid" 2>/dev/null || true
    why="${why:-the station did not end}"
  fi
  status=0
  wait "$station_pid" 2>/dev/null || status=$?
  [ -n "$why" ] || grep -Eq "^$row-tv01 .*database unavailable" "$row.out" ||
    why="the station's TV: $(grep -E "^$row-tv01 " "$row.out" | tail -n 1)"
  [ -n "$why" ] || [ "$status" = 75 ] || why="the station exited $status, not 75"
  [ -n "$why" ] || grep -q "another process has run under its name" "$row.out" ||
    why="the station did not say why it stopped: $(tail -n 5 "$row.out")"
  if [ -n "$why" ]; then
    row_failed "$row" "$why"
  else
    settle "$row" "$row/$row.txt" "$row/tvs.txt" || true
  fi
fi
echo "crash rows on $backend: $failures failed"
[ "$failures" = 0 ]
