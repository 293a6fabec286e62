#!/usr/bin/env bash
# The station as a systemd service: the template unit passes
# systemd-analyze verify without a word (its ExecStart pointed at this
# build's client), and serve, started as the unit starts it (--config
# FILE serve) with a notification socket, tells the manager READY=1 with its
# status once it is up and STOPPING=1 when SIGTERM ends it, exits 0 (no TV
# ran) and writes plain lines, no terminal controls, when not on a terminal.
#
#   e2e_service.sh SIMULATOR CLIENT SOURCE_DIR UNIT_TEMPLATE
#
# Exit 0 when every check passed, 1 when one failed, 77 when systemd-analyze
# is missing.
set -uo pipefail
sim=$(readlink -f "$1")
pc=$(readlink -f "$2")
src=$3
unit=$4
scenario=service
source "$src/tests/support/e2e_lib.sh"
command -v systemd-analyze >/dev/null || { echo "skipped: systemd-analyze is not installed"; exit 77; }
e2e_work zz-pc-service
pids=()
at_cleanup 'for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null; done'

# The unit as installed, but for the client's folder; a template is checked
# as one of its instances.
sed "s|^ExecStart=[^ ]*/zuzuzizezaz-pc |ExecStart=$pc |" "$unit" >"$work/zuzuzizezaz-serve@line1.service"
grep -q "^ExecStart=$pc --config /etc/zuzuzizezaz/%i.conf serve$" "$work/zuzuzizezaz-serve@line1.service" ||
  fail "the unit's ExecStart: $(grep ExecStart "$unit")"
out=$(systemd-analyze verify --man=no "$work/zuzuzizezaz-serve@line1.service" 2>&1)
status=$?
[ "$status" = 0 ] && [ -z "$out" ] || fail "systemd-analyze verify: exit $status: $out"

# serve as the unit runs it, its settings in the station's file.
start_sim "$sim" "$work" tv || exit 1
printf 'at 37,5\n' >"$work/line1.seq"
printf 'tv1 %s\n' "$SIM_PORT" >"$work/line1.station"
printf '[serve]\nscript = "%s"\nstation = "%s"\n' "$work/line1.seq" "$work/line1.station" >"$work/line1.conf"
/usr/bin/python3 -c '
import socket, sys
manager = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
manager.bind(sys.argv[1])
with open(sys.argv[2], "ab", 0) as out:
    while True:
        out.write(manager.recv(4096) + b"\n.\n")
' "$work/notify" "$work/notified" &
pids+=($!)
until_true 10 test -S "$work/notify" || fail "the notification socket did not come up"
HOME=$work ZZ_SYSTEM_CONFIG_DIR=$work/etc NOTIFY_SOCKET=$work/notify \
  "$pc" --config "$work/line1.conf" serve >"$work/serve.out" 2>&1 </dev/null &
serve_pid=$!
pids+=("$serve_pid")
until_true 20 grep -q '^READY=1$' "$work/notified" || fail "no READY=1: $(cat "$work/notified" "$work/serve.out")"
grep -qx 'STATUS=1 fixture of .*, sequence line1' "$work/notified" || fail "no status: $(cat "$work/notified")"
kill -TERM "$serve_pid"
until_true 40 eval '! kill -0 "$serve_pid" 2>/dev/null' || fail "serve did not end on SIGTERM"
wait "$serve_pid"
status=$?
[ "$status" = 0 ] || fail "serve exited $status: $(cat "$work/serve.out")"
until_true 10 grep -q '^STOPPING=1$' "$work/notified" || fail "no STOPPING=1: $(cat "$work/notified")"
LC_ALL=C grep -q $'\e' "$work/serve.out" && fail "terminal controls without a terminal: $(od -c "$work/serve.out" | head)"

if [ "$failures" -ne 0 ]; then
  echo "$failures checks failed"
  exit 1
fi
echo "service: every check passed"
