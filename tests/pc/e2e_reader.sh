#!/usr/bin/env bash
# What the session's reader makes of the TV's console, end to end on the
# simulated TV: colour codes of the factory-mode suite's trace lines before
# the TV's next line (raw and CR-adding console), a refusal matched by
# "=>! TEXT", and the next TV put on the fixture between two steps, while the
# second step's line check runs.
#
#   e2e_reader.sh SIMULATOR CLIENT SOURCE_DIR
set -uo pipefail
sim=$(readlink -f "$1")
pc=$(readlink -f "$2")
src=$(readlink -f "$3")

source "$src/tests/support/e2e_lib.sh"
e2e_work zz-reader-e2e
pids=()
# The TVs stop first, then the clients.
at_cleanup 'stop_sims
for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null; done
for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done'
key=$src/examples/hc2_sample.hex

# A factory-mode AT command leaves its trace line's colour reset in front of
# the TV's next line: every reader behind it still passes, and -v names what
# was taken out.
cat >"$work/colour.seq" <<'EOF'
at 37,5
loglevel 2
set-mac 00:1A:2B:00:00:01
read hc2 =>!
at 37,5
logtarget tty
at 37,5
write-key hc2 KEY
at 37,5
read hc2 => hc2r
at 37,5
delete hc2
EOF
sed -i "s|KEY|$key|" "$work/colour.seq"
for console in raw onlcr; do
  opts=()
  [ "$console" = onlcr ] && opts=(--onlcr)
  start_sim "$sim" "$work" "colour-$console" "${opts[@]}" || exit 1
  "$pc" -v --port "$SIM_LINK" run "$work/colour.seq" >"$work/colour-$console.out" 2>"$work/colour-$console.err" ||
    fail "$console: the sequence behind a colour reset failed: $(grep -E '^(FAIL|SKIP)' "$work/colour-$console.out")"
  grep -q 'ANSI control sequence' "$work/colour-$console.err" ||
    fail "$console: -v does not say that ANSI control sequences were taken out"
done
stop_sims

# "=>! TEXT" matches the text of the TV's refusal too.
start_sim "$sim" "$work" refusing --key-store read-only || exit 1
printf 'write-key hc2 %s =>! key store failed\n' "$key" >"$work/refusal.seq"
"$pc" --port "$SIM_LINK" run "$work/refusal.seq" >"$work/refusal.out" 2>&1 ||
  fail "the refusal did not match: $(grep -E '^FAIL' "$work/refusal.out")"
stop_sims

# The next TV comes on the fixture after "read mac" (which prints nothing,
# so set-mac checks the line first). On a 9600 baud cable the line check
# takes over a second: the signal sent once the client has shown "read mac"
# done comes during it (or, later, during set-mac). Either way the key is in one TV and
# the MAC in the other: the run must not pass.
cat >"$work/swap.seq" <<EOF
write-key hc2 $key
read mac
set-mac 00:1A:2B:00:00:01
EOF
start_sim "$sim" "$work" swap --baud 9600 --journal "$work/swap.journal" || exit 1
swap_pid=${SIM_PIDS[-1]}
"$pc" -v --port "$SIM_LINK" run "$work/swap.seq" >"$work/swap.out" 2>"$work/swap.err" &
client=$!
pids+=("$client")
for ((i = 0; i < 1000; i++)); do
  grep -q "prints nothing for this read" "$work/swap.out" 2>/dev/null && break
  sleep 0.01
done
kill -USR1 "$swap_pid"
wait "$client"
status=$?
pids=()
[ "$status" = 2 ] || fail "a TV swapped before set-mac: exit $status, want 2: $(cat "$work/swap.out")"
grep -q "the TV restarted" "$work/swap.out" || fail "the swap is not reported as a restart: $(cat "$work/swap.out")"
grep -q "^SimNextTv 2$" "$work/swap.journal" || fail "the next TV did not come"
stop_sims

[ "$failures" = 0 ] || exit 1
echo "reader: ok"
