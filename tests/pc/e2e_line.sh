#!/usr/bin/env bash
# End-to-end checks of what zuzuzizezaz-pc does with a line in an unknown
# state, against the simulated TV: bytes a dead client left in the TV's
# receive buffer, a key transfer it left running, and answers that arrive
# after their command timed out.
#
#   e2e_line.sh leftovers|late BAUD SIMULATOR CLIENT SOURCE_DIR
#
# BAUD 0 runs the cable at full speed. Exit 0 when every check passed, 1 when
# one failed.
set -uo pipefail
scenario=$1
baud=$2
sim=$3
pc=$4
src=$5

source "$src/tests/support/e2e_lib.sh"
e2e_work zz-pc-line

sim_options=()
pc_options=()
if [ "$baud" -ne 0 ]; then
  sim_options=(--baud "$baud")
  pc_options=(--baud "$baud")
fi

# check NAME WANT_STATUS TEXTS FORBIDDEN -- ARGS...: runs the client with
# ARGS; its exit status must be WANT_STATUS, its output must contain each of
# the TEXTS (separated by "&&"; none when empty) and must not contain
# FORBIDDEN (if not empty).
check() {
  local name=$1 want=$2 texts=$3 forbidden=$4
  shift 5
  local out status missing=0 text
  out=$("$pc" "${pc_options[@]}" "$@" 2>&1)
  status=$?
  IFS='&' read -ra wanted <<<"${texts//&&/&}"
  for text in "${wanted[@]}"; do
    [[ "$out" == *"$text"* ]] || missing=1
  done
  if [ "$status" -ne "$want" ] || [ "$missing" -ne 0 ] ||
    { [ -n "$forbidden" ] && [[ "$out" == *"$forbidden"* ]]; }; then
    fail "$name: exit $status (want $want), output:"
    echo "$out" | sed 's/^/    /'
  else
    echo "ok   $name"
  fi
}

# One accepted 16-byte HEX line at address 0000.
hex_line=':10000000000102030405060708090A0B0C0D0E0F78'

# leave ROOT PORT PIECE...: writes the pieces to the TV one after the other,
# each after the TV has taken the one before: a piece "@FILE" waits until the
# TV has created FILE (below ROOT).
leave() {
  local root=$1 port=$2 piece
  shift 2
  for piece in "$@"; do
    if [[ "$piece" == @* ]]; then
      wait_for_file "$root${piece#@}" || fail "the TV did not create ${piece#@}"
    else
      # shellcheck disable=SC2059
      printf "$piece" >"$port"
    fi
  done
}

# leftover_row N ROW: one row of the leftovers table (see there) on a fresh
# TV of its own, tv<N>; exits 1 when one of its checks failed. It runs in a
# subshell of its own, which stops its TV however it ends.
leftover_row() (
  trap stop_sims EXIT
  trap 'exit 1' TERM INT
  local n=$1 name first port
  IFS='|' read -ra fields <<<"$2"
  name=${fields[0]}
  first=${fields[1]}
  start_sim "$sim" "$work" "tv$n" "${sim_options[@]}" || exit 1
  port=$work/tv$n.tty
  # The simulator's PC side holds the start block for the first reader.
  check "$name: start marker" 0 "KSTART" "" -- --port "$port" wait-start
  leave "$work/tv$n" "$port" "${fields[@]:2}"
  at=(0 "KOK" "FLUSH COMMAND 30 " -- --port "$port" -v at 37,5)
  factory=(0 "M mode enable" "" -- --port "$port" factory 03 00 00)
  if [ "$first" = at ]; then
    check "$name: at 37,5 first" "${at[@]}"
    check "$name: then factory 03 00 00" "${factory[@]}"
  else
    check "$name: factory 03 00 00 first" "${factory[@]}"
    check "$name: then at 37,5" "${at[@]}"
  fi
  check "$name: a second frame" 0 "M mode enable" "" -- --port "$port" factory 03 00 00
  if [ -e "$work/tv$n/OAD/BIN_tmp.hex" ]; then
    fail "$name: the TV still holds the HEX work file of the transfer"
  fi
  [ "$failures" -eq 0 ]
)

case "$scenario" in
  leftovers)
    # What a client killed halfway left in the TV's receive buffer, and the
    # first command the next client sends: each row on a fresh TV. The
    # leftover must neither be run nor spoil a command; the TV must go on
    # answering, and a key transfer left running must end.
    #   name | first command | leftover pieces (printf formats, see leave)
    rows=(
      "idle|factory|"
      "partial AT command|at|at+wtest=30"
      "partial AT command before a frame|factory|at+wtest=3"
      "partial frame|factory|\xee\x05\x03"
      "frame start byte alone|at|\xee"
      "LF of a CR LF line end|factory|\n"
      "text filling the receive buffer|factory|$(head -c 1021 /dev/zero | tr '\0' 'a')"
      "key transfer running|at|write hc2\r|@/OAD/BIN_tmp.bin|$hex_line\r|@/OAD/BIN_tmp.hex"
      "key transfer with a partial HEX line|factory|write hc2\r|@/OAD/BIN_tmp.bin|$hex_line\r|@/OAD/BIN_tmp.hex|:1000100"
    )
    # On the paced cable only the rows run again whose leftover the TV
    # clears on a timeout (a frame or HEX line left unfinished) or while
    # its bytes still trickle in (the full receive buffer); the others meet
    # the TV with the same bytes at either speed. There the rows run one
    # after another: what the TV makes of a leftover depends on when its
    # bytes arrive, and rows running together would shift that. At full
    # speed every row runs, all at the same time, each on its own TV; each
    # row's report is kept apart and printed in the table's order.
    paced_rows="|partial frame|frame start byte alone|text filling the receive buffer|key transfer with a partial HEX line|"
    row_pids=()
    n=0
    for row in "${rows[@]}"; do
      n=$((n + 1))
      if [ "$baud" -eq 0 ]; then
        leftover_row "$n" "$row" >"$work/row$n.out" 2>&1 &
        row_pids+=($!)
      elif [[ "$paced_rows" == *"|${row%%|*}|"* ]]; then
        leftover_row "$n" "$row" || failures=$((failures + 1))
      fi
    done
    n=0
    for pid in "${row_pids[@]}"; do
      n=$((n + 1))
      wait "$pid" || failures=$((failures + 1))
      cat "$work/row$n.out"
    done
    ;;

  late)
    # An answer that comes after its command timed out belongs to that
    # command, never to the next one.
    start_sim "$sim" "$work" tv "${sim_options[@]}" || exit 1
    port=$work/tv.tty
    check "wait-start" 0 "KSTART" "" -- --port "$port" wait-start
    check "at 17,3 with a 2 s timeout" 3 "no answer" "" -- --port "$port" -t 2 at 17,3
    check "at 37,5 right after it, the late block reported" 0 "KOK&&late answer" "FAILED" -- \
      --port "$port" -v at 37,5
    cat >"$work/late.seq" <<'EOF'
at 17,3 =>! KER
at 37,5 => KOK
factory 03 00 00 => M mode enable
EOF
    check "run --keep-going: a timed-out step's answer is not the next step's" 3 \
      "2 passed, 1 failed" "" -- --port "$port" -t 4 run "$work/late.seq" --keep-going
    ;;

  *)
    echo "unknown scenario $scenario"
    exit 1
    ;;
esac

[ "$failures" -eq 0 ]
