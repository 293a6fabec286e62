#!/usr/bin/env bash
# Exactly once where a port's name is not a TV: two stations, A and B, whose
# fixtures have the same port names (tv1.tty, tv2.tty, each in the
# station's own folder), provisioning a MAC, an HDCP 2 image and a serial
# number from one inventory. In turn:
#   1. B is killed once its tv1 has taken its image; reconcile run at A's
#      ports (A's own station name, then B's: the ports have the names B's
#      reservations give) settles nothing of B's wrongly; B's own reconcile
#      settles them.
#   2. A release by hand of an image A is sending is refused while A runs
#      (its TV held still meanwhile), and A's TVs pass.
#   3. Another TV on a port: A is killed while a fresh TV C on its tv1 has
#      taken its image; C is taken off and a fresh TV D stands there:
#      reconcile frees nothing of C's. C back on the port: reconcile
#      consumes C's image and binds its MAC.
#   4. Reruns of every TV now on a port: no TV gets a second MAC, image or
#      serial number.
# After each, from the TVs' own stores (e2e_identities.py): no identity in
# two TVs, nothing free that a TV holds, nothing consumed that no TV holds;
# at the end every identity a TV holds is consumed and every record true.
#
#   e2e_chaos.sh PC SIMULATOR BACKEND
set -euo pipefail
pc=$(realpath "$1")
simulator=$(realpath "$2")
backend=$3
here=$(dirname "$(realpath "$0")")
identities=$here/e2e_identities.py
source "$here/../support/e2e_lib.sh"
source "$here/e2e_provision_lib.sh"

e2e_work zz-chaos
at_cleanup provision_cleanup
fail() { fail_now "$*"; }

# A 1024-byte image takes about 1.3 s on this cable: a kill point in the
# transfer is met on its own.
readonly baud=19200
kinds=hc2,mac,serial

provision_db "$backend" "$work"
cd "$work"
"$pc" inventory new-vault-key vault.key >/dev/null
provision_images 16 images
"$pc" inventory --db "$DB" --vault-key vault.key import hc2 images >/dev/null
"$pc" inventory --db "$DB" add-macs 02:00:00:00:00:00 16 >/dev/null
"$pc" inventory --db "$DB" add-serials SN- 1 16 >/dev/null
printf 'set-mac @inventory\nwrite-key hc2 @inventory\nfactory 55 01 @serial\n' >provision.seq
: >tvs.txt

# tv STATION FOLDER FIXTURE: a TV with its store at WORK/FOLDER/tvN; its
# port is linked at STATION/tvN.tty, the name the station file gives.
declare -A tv_pid
tv() {
  local station=$1 folder=$2 fixture=$3 n=${3##*-}
  mkdir -p "$work/$folder"
  rm -f "$work/$folder/$n.status"
  start_sim "$simulator" "$work/$folder" "$n" --baud "$baud" --journal "$work/$folder/$n.journal"
  tv_pid[$folder/$n]=${SIM_PIDS[-1]}
  [ "$folder" = "$station" ] || ln -sfn "$SIM_LINK" "$work/$station/$n.tty"
  grep -q " $work/$folder/$n " tvs.txt ||
    echo "$station $fixture $work/$folder/$n $work/$folder/$n.journal" >>tvs.txt
}
off() { kill -"${2:-TERM}" "${tv_pid[$1]}"; wait "${tv_pid[$1]}" 2>/dev/null || true; }

for s in A B; do
  mkdir -p "$s"
  printf '%s-tv1 tv1.tty\n%s-tv2 tv2.tty\n' "$s" "$s" >"$s/$s.txt"
  tv "$s" "$s" "$s-tv1"
  tv "$s" "$s" "$s-tv2"
done

check() {
  local mode=$1 what=$2 out
  out=$(/usr/bin/python3 "$identities" check "$mode" --pc "$pc" --db "$DB" --tvs tvs.txt --kinds "$kinds" \
    ${3:+--records "$3"} 2>&1) || fail "$what: $out"
  echo "$what: $out"
}
# station S LOGS [OPTIONS]: runs station S on its TVs, from its folder, in
# the background; its process in station_pid.
station() {
  local s=$1 logs=$2
  shift 2
  (cd "$s" && exec "$pc" -t 60 --ack-timeout 60 -q run ../provision.seq --station "$s.txt" --db "$DB" \
    --vault-key ../vault.key --station-name "$s" --log-dir "$logs" "$@") >"$s/$logs.out" 2>&1 &
  station_pid=$!
}
reconcile() {
  local s=$1 port=$2 name=$3
  (cd "$s" && "$pc" inventory --db "$DB" --vault-key ../vault.key reconcile --port "$port" --station-name "$name")
}
open_of() { "$pc" inventory --db "$DB" list --state "$1" --json; }
passed() {
  local s=$1 logs=$2 status=0
  wait "$station_pid" || status=$?
  [ "$status" = 0 ] && grep -q "^2 TVs: 2 passed" "$s/$logs.out" || fail "station $s ($logs) exited $status: $(tail -n 8 "$s/$logs.out")"
}
kill_on() {
  /usr/bin/python3 "$identities" kill-on "$station_pid" 60 "$1" >/dev/null || fail "station not killed on $1"
  wait "$station_pid" 2>/dev/null || true
}
hand_over() { echo "text:$work/$1/$2/$3-*.log:wirte MAC into tmp file"; }

# 1. B killed after its tv1 took its image (its tv2 held still, so that it
# takes no MAC it could not be known by); reconcile from the wrong station.
kill -STOP "${tv_pid[B/tv2]}"
station B logs1
kill_on "$(hand_over B logs1 B-tv1)"
kill -CONT "${tv_pid[B/tv2]}"
check crashed "B killed"
before=$(open_of in_doubt; open_of reserved; open_of written)
reconcile A tv1.tty A | grep -q "nothing of station A reserved or in doubt" || fail "A's reconcile found something of its own"
for port in tv1.tty tv2.tty; do
  out=$(reconcile A "$port" B) || fail "reconcile of B on A's $port: $out"
done
check crashed "B's reservations reconciled on A's TVs"
for port in tv1.tty tv2.tty; do reconcile B "$port" B >"B/reconcile-$port.out" || fail "B's reconcile: $(cat "B/reconcile-$port.out")"; done
grep -q "hc2 .*-> consumed (the TV holds it)" B/reconcile-tv1.tty.out || fail "B's tv1 image: $(cat B/reconcile-tv1.tty.out)"
check crashed "B reconciled"
[ "$before" != "$(open_of in_doubt; open_of reserved; open_of written)" ] || fail "B's own reconcile settled nothing"

# 2. A release racing the live station A: refused while A runs.
station A logs1
/usr/bin/python3 "$identities" wait-for 60 "text:$work/A/logs1/A-tv2-*.log:inventory: reserved hc2" >/dev/null ||
  fail "A's tv2 reserved no image: $(tail -n 5 A/logs1.out)"
kill -STOP "${tv_pid[A/tv2]}"
id=$(sed -n 's/.*inventory: reserved hc2 \([0-9a-f]*\).*/\1/p' A/logs1/A-tv2-*.log | head -n 1)
status=0
out=$("$pc" inventory --db "$DB" release "$id" --not-stored --reason "race" 2>&1) || status=$?
kill -CONT "${tv_pid[A/tv2]}"
{ [ "$status" = 1 ] && grep -q "station A is already running" <<<"$out"; } ||
  fail "a release of $id while A sends it: exit $status: $out"
passed A logs1
check crashed "A passed"

# 3. Another TV on A's tv1 port: C, killed after it took its image; then D.
off A/tv1
tv A A2 A-tv1
station A logs2
kill_on "$(hand_over A logs2 A-tv1)"
off A2/tv1 KILL
tv A A3 A-tv1
check crashed "A killed with C on tv1, D there now"
reconcile A tv1.tty A >A/reconcile-d.out || fail "reconcile with D on the port: $(cat A/reconcile-d.out)"
grep -q "not shown to be the TV" A/reconcile-d.out || fail "reconcile with D on the port: $(cat A/reconcile-d.out)"
reconcile A tv2.tty A >/dev/null || fail "reconcile of A's tv2"
check crashed "reconciled with D on the port"
off A3/tv1
tv A A2 A-tv1
reconcile A tv1.tty A >A/reconcile-c.out || fail "reconcile with C back: $(cat A/reconcile-c.out)"
grep -q "hc2 .*-> consumed (the TV holds it)" A/reconcile-c.out || fail "C's image: $(cat A/reconcile-c.out)"
grep -q "^mac .*-> consumed" A/reconcile-c.out || fail "C's MAC: $(cat A/reconcile-c.out)"
check crashed "C back on the port, reconciled"

# 4. Reruns of every TV on a port.
consumed() { "$pc" inventory --db "$DB" list --state consumed --json | grep -o '"kind": *"[a-z0-9]*"' | sort | uniq -c; }
station A logs3
passed A logs3
station B logs2
passed B logs2
rerun=$(consumed)
station A logs4
passed A logs4
station B logs3
passed B logs3
[ "$(consumed)" = "$rerun" ] || fail "a rerun took more: $rerun, now $(consumed)"
check final "after the reruns" station
echo "chaos on $backend: ok"
