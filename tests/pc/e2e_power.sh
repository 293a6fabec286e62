#!/usr/bin/env bash
# The simulated TV switched off and on (SIGHUP) and the next TV put on the
# fixture (SIGUSR1), seen from the PC side: each gives a new start block; a
# key written before the power cycle is still there after it, the next TV
# has none.
#
#   e2e_power.sh SIMULATOR CLIENT SOURCE_DIR
set -uo pipefail
sim=$(readlink -f "$1")
pc=$(readlink -f "$2")
src=$3

source "$src/tests/support/e2e_lib.sh"
e2e_work zz-power-e2e

start_sim "$sim" "$work" tv --journal "$work/journal.txt" || exit 1
pid=${SIM_PIDS[-1]}
port=$work/tv.tty
"$pc" --port "$port" write-key hc2 "$src/examples/hc2_sample.hex" >"$work/write.out" 2>&1 ||
  fail "the key was not written: $(cat "$work/write.out")"
# The write took everything the TV sent so far: no start block is waiting.
"$pc" -t 1 --port "$port" wait-start >"$work/none.out" 2>&1 && fail "a start block without a signal"

kill -HUP "$pid"
"$pc" -t 10 --port "$port" wait-start >"$work/hup.out" 2>&1 || fail "no start block after SIGHUP: $(cat "$work/hup.out")"
"$pc" --port "$port" read hc2 >"$work/kept.out" 2>&1 || fail "the key is gone after SIGHUP: $(cat "$work/kept.out")"
grep -q "^SimPowerCycle$" "$work/journal.txt" || fail "no power cycle in the journal"

kill -USR1 "$pid"
"$pc" -t 10 --port "$port" wait-start >"$work/usr1.out" 2>&1 || fail "no start block after SIGUSR1: $(cat "$work/usr1.out")"
"$pc" --port "$port" read hc2 >"$work/gone.out" 2>&1 && fail "the next TV holds the key: $(cat "$work/gone.out")"
[ -e "$work/tv/ciplus/hdcp2.bin" ] && fail "the next TV's key store has the key file"
grep -q "^SimNextTv 2$" "$work/journal.txt" || fail "no next TV in the journal"

# The simulator still stops as before.
kill -TERM "$pid"
wait "$pid" || fail "exit status $? on SIGTERM"
SIM_PIDS=()
[ "$failures" = 0 ] || exit 1
echo "power signals: ok"
