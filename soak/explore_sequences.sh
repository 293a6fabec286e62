#!/usr/bin/env bash
# Long run of the generated command sequences (tests/pc/explore_sequences.py)
# on the simulated TV: SEQUENCES in all (default 10 000), shared between four
# runs side by side: healthy and with one fault a run, the raw and the
# CR-adding console, with and without the SQLite inventory. Every failure is
# counted by its reason with the first sequence that showed it (no
# shrinking: replay a seed with the e2e test's own options to shrink it).
# Each run prints its seed and its counts; the exit status is 1 when any run
# saw a wrong verdict.
#
#   soak/explore_sequences.sh [SEQUENCES] [BUILD_TREE]     # default 10000 build/host
set -uo pipefail
cd "$(dirname "$0")/.."
total=${1:-10000}
tree=${2:-build/host}
each=$(((total + 3) / 4))
log=build/soak/explore
mkdir -p "$log"
tools=(--sim "$tree/bin/zuzuzizezaz-sim" --pc "$tree/bin/zuzuzizezaz-pc")
runs=("healthy-raw|--console raw --db" "healthy-crlf|--console crlf"
      "faults-raw|--console raw --faults" "faults-crlf|--console crlf --faults --db")
pids=()
trap 'kill "${pids[@]}" 2>/dev/null; exit 143' TERM INT
for run in "${runs[@]}"; do
  name=${run%%|*}
  read -ra options <<<"${run#*|}"
  /usr/bin/python3 tests/pc/explore_sequences.py random --survey --count "$each" "${options[@]}" "${tools[@]}" \
    >"$log/$name.log" 2>&1 &
  pids+=($!)
done
status=0
for i in "${!pids[@]}"; do
  wait "${pids[$i]}" || status=1
  name=${runs[$i]%%|*}
  echo "==== $name: $(head -1 "$log/$name.log"); $(tail -1 "$log/$name.log")"
  grep '^failure' "$log/$name.log"
done
exit $status
