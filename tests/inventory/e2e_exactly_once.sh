#!/usr/bin/env bash
# Exactly once: station processes provisioning a MAC address and an HDCP 2
# image from one inventory at the same time, each on its own simulated TVs
# (postgresql: 4 stations of 16 TVs; sqlite: 2 stations of 16 TVs on one
# file). Afterwards every identity is in at most one TV, and the image and
# the MAC each TV's own store holds are the consumed ones reserved for that
# TV; with "records", also the ones the TV's record names.
#
#   e2e_exactly_once.sh PC SIMULATOR BACKEND [records]
set -euo pipefail
pc=$(realpath "$1")
simulator=$(realpath "$2")
backend=$3
with_records=""
[ "${4:-}" = records ] && with_records=station
here=$(dirname "$(realpath "$0")")
source "$here/../support/e2e_lib.sh"
source "$here/e2e_provision_lib.sh"

case $backend in
  postgresql) stations=4 ;;
  *) stations=2 ;;
esac
per_station=16
tvs=$((stations * per_station))

e2e_work zz-exactly-once
at_cleanup provision_cleanup

provision_db "$backend" "$work"
cd "$work"
"$pc" inventory new-vault-key vault.key >/dev/null
# More identities than TVs, so that a station that took one twice or skipped
# one shows in the counts and not as an empty inventory.
provision_images $((tvs + 8)) images
"$pc" inventory --db "$DB" --vault-key vault.key import hc2 images >/dev/null
"$pc" inventory --db "$DB" add-macs 02:00:00:00:00:00 $((tvs + 8)) >/dev/null
printf 'set-mac @inventory\nwrite-key hc2 @inventory\n' >provision.seq

for ((s = 1; s <= stations; s++)); do provision_station "$simulator" "$work" "st$s" "$per_station"; done

pids=()
for ((s = 1; s <= stations; s++)); do
  "$pc" -q run provision.seq --station "st$s.txt" --db "$DB" --vault-key vault.key --station-name "st$s" \
    --log-dir "logs-st$s" >"st$s.out" 2>&1 &
  pids+=($!)
done
for ((s = 1; s <= stations; s++)); do
  wait "${pids[s - 1]}" || fail_now "station st$s exited $?: $(tail -n 20 "st$s.out")"
  grep -q "^$per_station TVs: $per_station passed" "st$s.out" || fail_now "station st$s: $(tail -n 5 "st$s.out")"
done

summary=$(/usr/bin/python3 "$here/e2e_identities.py" check done --pc "$pc" --db "$DB" --tvs tvs.txt \
  ${with_records:+--records "$with_records"}) ||
  fail_now "identities"
want="{\"hc2\": {\"consumed\": $tvs, \"free\": 8}, \"mac\": {\"consumed\": $tvs, \"free\": 8}}"
[ "$summary" = "$want" ] || fail_now "states $summary, not $want"
echo "exactly once on $backend, $stations stations of $per_station TVs: ok"
