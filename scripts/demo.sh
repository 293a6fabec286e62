#!/usr/bin/env bash
# The whole system at work in one command: builds the simulated TV and the
# test PC's client, starts the TV with its serial cable paced at 115200
# baud, and runs the sample production sequence against it - start marker,
# M mode, a shipment preset, the store setting, a drive value written and
# read back, an AT factory-mode check, a key transfer with its read-back and
# the stop - printing every request and decoded answer, then a summary.
#
#   scripts/demo.sh [SEQUENCE.seq]     (default: examples/production.seq)
#
# Installs the Debian packages the host build needs first
# (scripts/install-deps.sh build), not the whole test suite's.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
sequence=${1:-examples/production.seq}

scripts/install-deps.sh build

# The host leg's tree (scripts/test.sh), so the demo and the tests share one build.
source scripts/build_trees.sh
build="$repo/build/host"
echo "==== building the simulated TV and the client in $build"
configure_tree host
cmake --build "$build" --target zuzuzizezaz-sim zuzuzizezaz-pc -- -j"$ZZ_JOBS" >/dev/null
sim="$build/bin/zuzuzizezaz-sim"
pc="$build/bin/zuzuzizezaz-pc"

source scripts/sim_lib.sh
work=$(mktemp -d /tmp/zuzuzizezaz-demo-XXXXXX)
cleanup() {
  stop_sims
  rm -rf "$work"
}
trap cleanup EXIT

echo "==== starting the simulated TV (serial cable at 115200 baud, 8N1)"
start_sim "$sim" "$work" tv --baud 115200 --journal "$work/journal.txt"
echo "     TV console bridged to $SIM_PORT ($SIM_LINK); TV file system under $work/tv"

echo "==== running $sequence"
status=0
"$pc" --port "$SIM_LINK" --baud 115200 run "$sequence" --junit "$build/report.xml" || status=$?

echo "==== what the TV's middleware was asked to do (from its journal)"
grep -E '^(CMD_Handle|SetUpdatTypeForKeyWriting|ORV_Keywriting)' "$work/journal.txt" | sed 's/^/     /' || true
if [ -f "$work/tv/ciplus/hdcp2.bin" ]; then
  echo "     key store: /ciplus/hdcp2.bin holds $(stat -c %s "$work/tv/ciplus/hdcp2.bin") bytes"
fi
echo "==== JUnit report: $build/report.xml; the client exited with $status"
exit $status
