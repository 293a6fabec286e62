#!/usr/bin/env bash
# Benchmarks of the test PC's client against the simulated TV with its cable
# paced at a baud rate (default 115200): the line check, round trips of
# "at 37,5" and of a factory frame, and write-key of an 8 KiB image, each
# against the wire time. Then write-key again behind a simulated USB serial
# adapter whose latency timer is 16 ms (the common default) and 1 ms (what
# the driver sets when asked for low latency), side by side: the transfer
# waits for the TV's acknowledge and chunk report after every block of HEX
# lines, and each is held by the adapter until its timer runs out. Last, the
# cost of a measurement: a sequence of drive value reads, each checked by its
# text, against the same reads each measuring the value against its limits
# (the TV takes about a second to answer a drive value read: the client's
# CPU time shows the measurement's own cost).
#
#   bench/pc_bench.sh [BAUD]
set -euo pipefail
cd "$(dirname "$0")/.."
baud=${1:-115200}
build=build/bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON >/dev/null
cmake --build "$build" -j "${JOBS:-4}" --target zuzuzizezaz-sim zuzuzizezaz-pc-bench zuzuzizezaz-pc >/dev/null

source scripts/sim_lib.sh
work=$(mktemp -d /tmp/zuzuzizezaz-bench-XXXXXX)
trap 'stop_sims; rm -rf "$work"' EXIT
start_sim "$build/bin/zuzuzizezaz-sim" "$work" tv --baud "$baud"
"$build/bin/zuzuzizezaz-pc-bench" --port "$SIM_LINK" --baud "$baud"

echo
echo "write-key hc2 of 8 KiB behind a USB serial adapter, $baud baud:"
declare -A transfer command
for latency in 16 1; do
  start_sim "$build/bin/zuzuzizezaz-sim" "$work" "usb$latency" --baud "$baud" --latency "$latency"
  out=$("$build/bin/zuzuzizezaz-pc-bench" --port "$SIM_LINK" --baud "$baud" --key-only)
  echo "$out" | sed -n "s/^write-key/  latency $latency ms: write-key/p"
  transfer[$latency]=$(sed -n 's/^write-key hc2 .* lines of 32: \([0-9.]*\) s,.*/\1/p' <<<"$out")
  command[$latency]=$(sed -n 's/^write-key command  \([0-9.]*\) s with the read-back.*/\1/p' <<<"$out")
  lines=$(sed -n 's/^write-key hc2 .* in \([0-9]*\) lines of 32.*/\1/p' <<<"$out")
  blocks=$(sed -n 's/^write-key hc2 .*; \([0-9]*\) blocks$/\1/p' <<<"$out")
  wire=$(sed -n 's/^write-key hc2 .*wire time of the HEX text \([0-9.]*\) s.*/\1/p' <<<"$out")
  # Each block waits for its acknowledge and report, which the adapter
  # holds for its timer: the least such a transfer can take.
  awk -v w="$wire" -v b="$blocks" -v l="$latency" -v t="${transfer[$latency]}" \
    'BEGIN { printf "  latency %s ms: bound %.3f s (HEX text %.3f s + %d blocks x %s ms) -> %.2fx; measured %.2fx\n", l, w + b * l / 1000, w, b, l, (w + b * l / 1000) / w, t / w }'
done
printf '  %-22s %12s %12s\n' "adapter latency timer" "16 ms" "1 ms"
printf '  %-22s %10s s %10s s\n' "transfer ($lines lines)" "${transfer[16]}" "${transfer[1]}"
printf '  %-22s %10s s %10s s\n' "command, read-back" "${command[16]}" "${command[1]}"
awk -v a="${transfer[16]}" -v b="${transfer[1]}" -v n="$lines" \
  'BEGIN { printf "  the 16 ms timer costs %.2f s more, %.1f ms a line\n", a - b, (a - b) * 1000 / n }'

echo
steps=10
echo "a measured step against the same step with a text check, $steps drive value reads, $baud baud:"
start_sim "$build/bin/zuzuzizezaz-sim" "$work" measure --baud "$baud" --value GetRDRVData=127
: >"$work/text.seq"
: >"$work/measured.seq"
for i in $(seq 1 "$steps"); do
  echo "factory 24 01 00 => RDRV : 7F" >>"$work/text.seq"
  echo "factory 24 01 00 => RDRV : {red_drive_$i:hex in 70..8F}" >>"$work/measured.seq"
done
declare -A wall cpu
for form in text measured; do
  "$build/bin/zuzuzizezaz-pc" run "$work/$form.seq" --port "$SIM_LINK" -q >/dev/null  # warm the line
  TIMEFORMAT='%R %U %S'
  times=$({ time "$build/bin/zuzuzizezaz-pc" run "$work/$form.seq" --port "$SIM_LINK" -q >"$work/$form.out"; } 2>&1)
  grep -q "$steps passed, 0 failed" "$work/$form.out" || { echo "the $form sequence did not pass"; exit 1; }
  read -r real user sys <<<"$times"
  wall[$form]=$real
  cpu[$form]=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.3f", u + s }')
done
printf '  %-22s %10s %10s\n' "" "text" "measured"
printf '  %-22s %8s s %8s s\n' "run, wall" "${wall[text]}" "${wall[measured]}"
printf '  %-22s %8s s %8s s\n' "run, client CPU" "${cpu[text]}" "${cpu[measured]}"
awk -v a="${wall[text]}" -v b="${wall[measured]}" -v n="$steps" \
  'BEGIN { printf "  a measurement costs %+.2f ms a step of %.1f ms\n", (b - a) * 1000 / n, a * 1000 / n }'
