#!/usr/bin/env bash
# The long fuzz run, outside CI: every target (or the named ones) to ten
# million executions from its seed corpus, however long that takes; the
# receive loop target, at the speed of a pseudo-terminal, takes hours.
# Prints the executions each target reached and its rate.
#
#   scripts/fuzz-long.sh                   # every target
#   scripts/fuzz-long.sh line_discipline   # only the named targets
#   ZZ_FUZZ_RUNS=N scripts/fuzz-long.sh    # another number of executions
set -euo pipefail
cd "$(dirname "$0")/.."
ZZ_FUZZ_RUNS=${ZZ_FUZZ_RUNS:-10000000} exec scripts/fuzz.sh 0 "$@"
