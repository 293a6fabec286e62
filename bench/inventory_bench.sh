#!/usr/bin/env bash
# The provisioning inventory's cost per TV on SQLite and on PostgreSQL:
# 4 station processes of 64 TVs each on one database at the same time, each
# TV's reservations, state changes and record set against the TV's own
# provisioning time.
#
#   bench/inventory_bench.sh [--measure-tv | --tv-seconds S] [BENCH OPTIONS...]
#
# The TV's time defaults to the write-key command with its read-back that
# bench/pc_bench.sh printed on the simulated TV at 115200 baud (8 KiB hc2
# image): 2.086 s. --measure-tv runs bench/pc_bench.sh and takes its figure.
# BENCH OPTIONS go to zuzuzizezaz-inventory-bench (--stations, --tvs,
# --pause-ms between a station's TVs, ...).
# The SQLite file lies in the build folder (build/bench/inventory-bench); the
# PostgreSQL server is the tests' private one (tests/support/with_postgres.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/bench
tv_seconds=2.086
measure=0
args=()
while [ $# -gt 0 ]; do
  case $1 in
  --measure-tv) measure=1 ;;
  --tv-seconds)
    [ $# -ge 2 ] || { echo "inventory_bench: --tv-seconds needs a value" >&2; exit 2; }
    tv_seconds=$2
    shift
    ;;
  *) args+=("$1") ;;
  esac
  shift
done

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON >/dev/null
cmake --build "$build" --target zuzuzizezaz-inventory-bench >/dev/null
bench=$PWD/$build/bin/zuzuzizezaz-inventory-bench

if [ "$measure" -eq 1 ]; then
  line=$(bench/pc_bench.sh | grep '^write-key command')
  echo "bench/pc_bench.sh: $line"
  tv_seconds=$(awk '{ print $3 }' <<<"$line")
  source="measured by bench/pc_bench.sh just now"
else
  source="write-key command with its read-back, bench/pc_bench.sh, simulated TV at 115200 baud"
fi
echo "TV's own provisioning time: $tv_seconds s ($source)"

db_dir=$PWD/$build/inventory-bench
mkdir -p "$db_dir"
rm -f "$db_dir"/bench.sqlite*
trap 'rm -f "$db_dir"/bench.sqlite*' EXIT
fs=$(df --output=fstype "$db_dir" | tail -n 1)
echo
"$bench" --db "sqlite:$db_dir/bench.sqlite" --tv-seconds "$tv_seconds" \
  --label "SQLite (file in $build/inventory-bench, $fs, WAL, synchronous FULL)" ${args[@]+"${args[@]}"}
echo
tests/support/with_postgres.sh bash -c 'exec "$1" --db "$ZZ_PG_URL" "${@:2}"' _ "$bench" \
  --tv-seconds "$tv_seconds" --label "PostgreSQL (private server on 127.0.0.1, fsync off)" \
  ${args[@]+"${args[@]}"}
