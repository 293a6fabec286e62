#!/usr/bin/env bash
# The simulated TV's command line: every malformed one exits 64 (usage) and
# leaves no sandbox folder; a TV started with its default sandbox removes it
# when it stops.
#
#   e2e_sim_cli.sh SIMULATOR
set -uo pipefail
sim=$(readlink -f "$1")
failures=0
fail() {
  echo "FAIL $*"
  failures=$((failures + 1))
}
# Default sandboxes are made in $TMPDIR: one of this test's own, so that
# other tests' simulators running meanwhile are not counted.
export TMPDIR
TMPDIR=$(mktemp -d /tmp/zz-sim-cli-tmp-XXXXXX)
trap 'rm -rf "$TMPDIR"' EXIT
folders() { find "$TMPDIR" -maxdepth 1 -name 'zuzuzizezaz-tv-*' 2>/dev/null | sort; }

before=$(folders)
while IFS='|' read -r name args; do
  # shellcheck disable=SC2086
  out=$("$sim" $args 2>&1 </dev/null)
  status=$?
  [ "$status" = 64 ] || fail "$name: exit $status, not 64: $out"
done <<'CASES'
unknown option|--bogus
value out of range|--baud 1
not a number|--latency many
not one of the choices|--key-store maybe
extra argument|surplus
bad fail code|--fail ZZ
CASES
[ "$(folders)" = "$before" ] || fail "a malformed command line left $(comm -13 <(echo "$before") <(folders))"

# A TV with its default sandbox, stopped: the folder goes with it.
fifo=$(mktemp -u "$TMPDIR/fifo-XXXXXX")
mkfifo "$fifo"
"$sim" >"$fifo" &
pid=$!
exec {fd}<"$fifo"
rm -f "$fifo"
root=""
while read -r -t 10 -u "$fd" line; do
  case $line in root:*) root=${line#root: }; break ;; esac
done
[ -n "$root" ] && [ -d "$root" ] || fail "no sandbox named: '$root'"
kill -TERM "$pid"
wait "$pid"
status=$?
[ "$status" = 0 ] || fail "the simulator exited $status after SIGTERM"
[ ! -e "$root" ] || fail "the default sandbox $root was left behind"
[ "$failures" = 0 ] || exit 1
echo "simulator command line: ok"
