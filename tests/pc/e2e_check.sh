#!/usr/bin/env bash
# Broken sequences against the simulated TV: each is run with run --port
# and must give its problems, all of them and in line order, and its exit
# status, with nothing reaching the TV (its middleware journal stays
# empty); check must say the same without a TV. A good sequence passes
# check and runs, with the client's options after the subcommand.
#
#   e2e_check.sh SIMULATOR CLIENT SOURCE_DIR
#
# Exit 0 when every check passed, 1 when one failed.
set -uo pipefail
sim=$(readlink -f "$1")
pc=$(readlink -f "$2")
src=$3

source "$src/tests/support/e2e_lib.sh"
e2e_work zz-pc-check

journal=$work/journal
start_sim "$sim" "$work" tv --journal "$journal" || exit 1
PORT=$SIM_PORT
# The TV names its port before its command port has started; its start
# block comes after the start-up's middleware calls, which must not be
# taken for a broken sequence's.
if ! out=$("$pc" -t 30 --port "$PORT" wait-start 2>&1); then
  echo "FAIL the TV did not start:"
  printf '%s\n' "$out" | sed 's/^/    /'
  exit 1
fi
# Sequences name their files relative to themselves and are named as given.
cd "$work" || exit 1

printf ':0400000001020304F2\n:00000001FF\n' >good.hex
printf ':0400000001020304F2\n:04000400050607ZZ00\n:00000001FF\n' >bad.hex
head -c 8193 /dev/zero >big.bin

# broken NAME STATUS SEQUENCE [OPTION...] -- PROBLEM...: writes SEQUENCE
# (printf format) to NAME.seq; run --port with the OPTIONs and check with
# them must each exit STATUS and print exactly the PROBLEM lines, and the
# TV's journal must stay empty.
broken() {
  local name=$1 want=$2 sequence=$3
  shift 3
  local options=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do
    options+=("$1")
    shift
  done
  shift
  local expected
  expected=$(printf '%s\n' "$@")
  printf "$sequence" >"$name.seq"
  : >"$journal"
  local how out status problems
  for how in run check; do
    if [ "$how" = run ]; then
      out=$("$pc" run "$name.seq" --port "$PORT" "${options[@]}" 2>&1)
    else
      out=$("$pc" check "$name.seq" "${options[@]}" 2>&1)
    fi
    status=$?
    problems=$(grep "^$name\.seq:" <<<"$out")
    if [ "$status" -ne "$want" ] || [ "$problems" != "$expected" ]; then
      fail "$how $name: exit $status (want $want), output:" "$out" "want:" "$expected"
    elif [ -s "$journal" ]; then
      fail "$how $name: the TV was reached:" "$(cat "$journal")"
    else
      echo "ok   $how $name: exit $status"
    fi
  done
}

broken unknown 64 'at 37,5\nbogus 1 2\n' -- "unknown.seq:2: unknown command 'bogus'"
broken nosubtype 64 'at 37,5\nat 37\n' -- "nosubtype.seq:2: at: a subtype is needed: at TYPE,SUBTYPE[,P...]"
broken notanumber 64 'at 37,5\nat 37,five\n' -- "notanumber.seq:2: at: TYPE and SUBTYPE are decimal numbers"
broken badbyte 64 'at 37,5\nfactory 03 0G 00\n' -- "badbyte.seq:2: factory: \"0G\" is not a hexadecimal byte"
broken missingkey 66 'at 37,5\nwrite-key hc2 absent.hex\n' -- \
  "missingkey.seq:2: write-key: cannot read absent.hex: No such file or directory"
broken badhex 64 'at 37,5\nwrite-key hc2 bad.hex\n' -- \
  "badhex.seq:2: write-key: bad.hex: line 2: holds a character that is not a hexadecimal digit"
broken bigkey 64 'at 37,5\nwrite-key hc2 big.bin\n' -- \
  "bigkey.seq:2: write-key: big.bin: a key image holds 1 to 8192 bytes, not 8193"
broken nodb 64 'at 37,5\nwrite-key hc2 @inventory\n' -- \
  "nodb.seq:2: write-key: takes an identity from the inventory: give --db"
broken novault 64 'at 37,5\nwrite-key hc2 @inventory\n' --db "$work/inventory.db" -- \
  "novault.seq:2: write-key: takes a key image from the inventory: give --vault-key"
for mac in 00:1A:2B:00:00:0G 00:1A:2B:00:00 not-a-mac; do
  broken "mac_$mac" 64 "at 37,5\nset-mac $mac\n" -- "mac_$mac.seq:2: set-mac: \"$mac\" is not a MAC address: six pairs of hexadecimal digits separated by \":\", like 00:1A:2B:00:00:00"
  # The single command too: a usage error with nothing sent.
  : >"$journal"
  out=$("$pc" --port "$PORT" set-mac "$mac" 2>&1)
  status=$?
  if [ "$status" -ne 64 ] || [[ "$out" != *"is not a MAC address"* ]] || [ -s "$journal" ]; then
    fail "set-mac $mac: exit $status (want 64, nothing sent), output:" "$out" "journal:" "$(cat "$journal")"
  else
    echo "ok   set-mac $mac: exit $status"
  fi
done
broken empty 64 '# only comments\n\n' -- "empty.seq: no steps"
broken measured 64 'factory 24 01 00 => RDRV : {r:hex in 8F..70}\nat 12,3 => {sw:text matches ^V(}\nfactory 40 00 00 => {a:dec in 1..2}5\nfactory 24 01 00 => RDRV : {d:hex in 0..FF}\nfactory 24 02 00 => GDRV : {d:hex in 0..FF}\n' -- \
  "measured.seq:1: r: the limits are the wrong way round: 0x8F..0x70" \
  "measured.seq:2: sw: a bad pattern \"^V(\": Mismatched '(' and ')' in regular expression" \
  "measured.seq:3: a can never match: the text after it, \"5\", starts with what the value takes" \
  "measured.seq:5: d is measured on line 4 already: a record holds one value a name"
broken several 64 'at 37,5\nbogus\nwrite-key hc2 absent.hex\n# a comment\nat 37\nfactory 03 00 00 =>\n' -- \
  "several.seq:2: unknown command 'bogus'" \
  "several.seq:3: write-key: cannot read absent.hex: No such file or directory" \
  "several.seq:5: at: a subtype is needed: at TYPE,SUBTYPE[,P...]" \
  "several.seq:6: nothing after =>"

# A good sequence passes check, then runs with the options after the
# subcommand: quiet output has no times, and the TV was reached.
printf 'at 37,5 => KOK\nfactory 03 00 00 => M mode enable\nwrite-key hc2 good.hex\n' >good.seq
out=$("$pc" check good.seq 2>&1)
status=$?
if [ "$status" -ne 0 ] || [ "$out" != "good.seq: 3 steps, OK" ]; then
  fail "check good: exit $status, output:" "$out"
else
  echo "ok   check good: $out"
fi
: >"$journal"
out=$("$pc" run good.seq --port "$PORT" -q 2>&1)
status=$?
if [ "$status" -ne 0 ] || ! grep -q '^PASS    1  at 37,5  KOK$' <<<"$out" || grep -Eq '[0-9] s\)|^ *> ' <<<"$out"; then
  fail "run good.seq --port PORT -q: exit $status, output:" "$out"
elif [ ! -s "$journal" ]; then
  fail "run good.seq: the journal shows nothing of the run"
else
  echo "ok   run good.seq --port PORT -q: quiet, and the TV was reached"
fi
# -v after the subcommand shows the console's bytes on standard error.
out=$("$pc" read hc2 --port "$PORT" -v 2>&1 >/dev/null)
if ! grep -q 'hc2r' <<<"$out"; then
  fail "read hc2 --port PORT -v: no console output on standard error:" "$out"
else
  echo "ok   read hc2 --port PORT -v: the console's bytes"
fi

# Every output path is checked before anything is sent, on one TV and on a
# station (--log-dir makes one): exit 64, the path named, the TV not reached.
: >a-file
unwritable() {
  local want=$1
  shift
  : >"$journal"
  out=$("$pc" run good.seq --port "$PORT" "$@" 2>&1)
  status=$?
  if [ "$status" -ne 64 ] || [[ "$out" != *"$want"* ]]; then
    fail "run good.seq $*: exit $status (want 64), output:" "$out" "want:" "$want"
  elif [ -s "$journal" ]; then
    fail "run good.seq $*: the TV was reached:" "$(cat "$journal")"
  else
    echo "ok   run good.seq $*: refused, nothing sent"
  fi
}
nodir="cannot write the JUnit report /nonexistent/dir/x.xml: No such file or directory"
unwritable "$nodir" --junit /nonexistent/dir/x.xml
unwritable "$nodir" --junit /nonexistent/dir/x.xml --log-dir "$work/logs"
unwritable "cannot write the JUnit report $work: not a regular file" --junit "$work"
unwritable "cannot make the log directory a-file/logs" --junit ok.xml --log-dir a-file/logs
[ ! -e ok.xml ] || fail "the JUnit report's check left a file behind"

# A sequence named with control bytes is named printably, never with a raw
# ESC on the terminal; one step reads as one.
esc_name=$(printf 'e\033[31m.seq')
printf 'at 37,5\n' >"$esc_name"
out=$("$pc" check "$esc_name" 2>&1)
if [ "$out" != 'e\x1B[31m.seq: 1 step, OK' ]; then
  fail "check ESC-named: output:" "$(od -c <<<"$out")"
else
  echo "ok   check ESC-named: $out"
fi
printf 'bogus\n' >"$esc_name"
out=$("$pc" check "$esc_name" 2>&1)
if [[ "$out" == *$'\033'* ]] || [[ "$out" != 'e\x1B[31m.seq:1: '* ]]; then
  fail "check ESC-named broken sequence: output:" "$(od -c <<<"$out")"
else
  echo "ok   check ESC-named broken sequence: $out"
fi

# Whatever a complaint names from outside reaches standard error escaped,
# once: a station file and a sequence named with ESC and CR, and an
# argument the command line does not take.
escaped_once() {
  local what=$1 want=$2
  shift 2
  out=$("$@" 2>&1)
  status=$?
  if [ "$status" -eq 0 ] || [[ "$out" == *[$'\033\r']* ]] || [[ "$out" == *'\\x'* ]] ||
    [[ "$out" != *"$want"* ]]; then
    fail "$what: exit $status, output:" "$(od -c <<<"$out")" "want:" "$want"
  else
    echo "ok   $what: $out"
  fi
}
esc_station=$(printf 's\033[2J\r.txt')
printf 'lonely\n' >"$esc_station"
escaped_once "run --station ESC-named, malformed" 'zuzuzizezaz-pc: s\x1B[2J\x0D.txt: line 1: ' \
  "$pc" run good.seq --station "$esc_station"
escaped_once "serve --station ESC-named, malformed" 'zuzuzizezaz-pc: s\x1B[2J\x0D.txt: line 1: ' \
  "$pc" serve good.seq --station "$esc_station"
escaped_once "check of a missing ESC-named sequence" 'zuzuzizezaz-pc: cannot read gone\x1B[2J\x0D.seq: ' \
  "$pc" check "$(printf 'gone\033[2J\r.seq')"
escaped_once "an ESC-named argument not taken" 'not expected: x\x1B]0;t\x07' \
  "$pc" check good.seq "$(printf 'x\033]0;t\007')"

# On the command line too, a word that is no command is called so.
: >"$journal"
out=$("$pc" --port "$PORT" bogus 1 2 2>&1)
status=$?
if [ "$status" -ne 64 ] || [[ "$out" != *"unknown command 'bogus'"* ]] || [ -s "$journal" ]; then
  fail "bogus 1 2: exit $status (want 64), output:" "$out"
else
  echo "ok   bogus 1 2: unknown command"
fi

[ "$failures" -eq 0 ]
