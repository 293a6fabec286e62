#!/usr/bin/env bash
# End-to-end checks of zuzuzizezaz-pc against the simulated TV, over a
# pseudo-terminal and (scenario ser2net) over raw TCP through ser2net.
#
#   e2e_sim.sh basic|faults|ser2net SIMULATOR CLIENT SOURCE_DIR
#
# Exit 0 when every check passed, 1 when one failed, 77 when a scenario's
# tool is missing (skipped).
set -uo pipefail
scenario=$1
sim=$2
pc=$3
src=$4

source "$src/scripts/sim_lib.sh"
work=$(mktemp -d /tmp/zz-pc-e2e-XXXXXX)
pids=()
failures=0
cleanup() {
  stop_sims
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

# start_sim_in_work NAME [OPTIONS...]: a simulated TV at $work/NAME; sets PORT.
start_sim_in_work() {
  start_sim "$sim" "$work" "$@" || exit 1
  PORT=$SIM_PORT
}

# check NAME WANT_STATUS TEXT -- COMMAND...: runs the command; its exit status
# must be WANT_STATUS and its output must contain TEXT (if not empty).
check() {
  local name=$1 want=$2 text=$3
  shift 4
  local out status
  out=$("$@" 2>&1)
  status=$?
  if [ "$status" -ne "$want" ] || { [ -n "$text" ] && [[ "$out" != *"$text"* ]]; }; then
    echo "FAIL $name: exit $status (want $want), output:"
    echo "$out" | sed 's/^/    /'
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

# The hexadecimal digits "read hc2" shows for bytes FROM..FROM+4 of a file.
hex5() { od -An -tx1 -j"$2" -N5 "$1" | tr -d ' \n' | tr a-f A-F; }

key_transfer_checks() {
  local port=$1 root=$2 tag=$3
  head -c 8192 /dev/urandom >"$work/key.bin"
  check "$tag write-key hc2 of 8 KiB" 0 "KEY BIN File Size = 8192" -- "$pc" --port "$port" write-key hc2 "$work/key.bin"
  if cmp -s "$work/key.bin" "$root/OAD/BIN_tmp.bin" && cmp -s "$work/key.bin" "$root/ciplus/hdcp2.bin"; then
    echo "ok   $tag key image handed over byte for byte"
  else
    echo "FAIL $tag key image differs from what the TV converted and stored"
    failures=$((failures + 1))
  fi
  check "$tag read hc2" 0 "hc2r $(hex5 "$work/key.bin" 90)" -- "$pc" --port "$port" read hc2
}

case "$scenario" in
  basic)
    # The sample production sequence on a TV that has just started (its
    # first step takes the start marker); it ends with the stop byte.
    start_sim_in_work fresh
    check "run examples/production.seq" 0 "11 passed, 0 failed" -- \
      "$pc" --port "$work/fresh.tty" run "$src/examples/production.seq" --junit "$work/report.xml"
    if python3 - "$work/report.xml" <<'EOF'
import sys
import xml.etree.ElementTree as ET
suite = ET.parse(sys.argv[1]).getroot().find("testsuite")
cases = suite.findall("testcase")
assert suite.get("tests") == str(len(cases)) == "11", suite.attrib
assert suite.get("failures") == "0" and suite.get("errors") == "0", suite.attrib
assert all(c.find("failure") is None and c.find("error") is None for c in cases)
EOF
    then
      echo "ok   JUnit report parsed by xml.etree"
    else
      echo "FAIL JUnit report"
      failures=$((failures + 1))
    fi
    # The TV's command port has stopped: nothing acknowledges any more.
    check "missing acknowledge" 3 "no acknowledge" -- "$pc" --port "$work/fresh.tty" --ack-timeout 0.5 factory 03 00 00

    start_sim_in_work tv
    check "start marker" 0 "KSTART" -- "$pc" --port "$PORT" wait-start
    check "at 37,5" 0 "KOK" -- "$pc" --port "$work/tv.tty" at 37,5
    check "factory 03 00 00" 0 "M mode enable" -- "$pc" --port "$work/tv.tty" factory 03 00 00
    key_transfer_checks "$work/tv.tty" "$work/tv" "pty"
    check "delete hc2" 0 "OK:0000" -- "$pc" --port "$work/tv.tty" delete hc2
    check "read hc2 after delete" 1 "HDCP2 is NULL" -- "$pc" --port "$work/tv.tty" read hc2
    check "loglevel 3" 0 "Log level = 3" -- "$pc" --port "$work/tv.tty" loglevel 3
    check "usage: AT command without subtype" 64 "" -- "$pc" --port "$work/tv.tty" at 37
    check "usage: level out of range" 64 "" -- "$pc" --port "$work/tv.tty" loglevel 9
    ;;

  faults)
    start_sim_in_work failing --fail E2
    check "failing drive value write" 1 "White Window on" -- "$pc" --port "$work/failing.tty" factory 25 01 7F
    start_sim_in_work tampered --tamper
    check "tampered answer in a sequence" 2 "protocol error" -- \
      "$pc" --port "$work/tampered.tty" run "$src/examples/production.seq" --junit "$work/tampered.xml"
    check "tampered AT answer" 2 "checksum line" -- "$pc" --port "$work/tampered.tty" at 37,5
    check "tampered factory answer" 2 "check byte" -- "$pc" --port "$work/tampered.tty" factory 03 00 00
    ;;

  ser2net)
    ser2net=$(command -v ser2net || echo /usr/sbin/ser2net)
    if [ ! -x "$ser2net" ]; then
      echo "ser2net is not installed: skipped"
      exit 77
    fi
    start_sim_in_work tv
    tcp_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    cat >"$work/ser2net.yaml" <<EOF
connection: &tv
  accepter: tcp,127.0.0.1,$tcp_port
  connector: serialdev,$PORT,115200n81,local
  options:
    kickolduser: true
    mdns: false
EOF
    "$ser2net" -n -u -c "$work/ser2net.yaml" -P "$work/ser2net.pid" 2>"$work/ser2net.log" &
    pids+=($!)
    listening=$(printf ':%04X 00000000:0000 0A' "$tcp_port")
    for _ in $(seq 100); do
      grep -q "$listening" /proc/net/tcp && break
      sleep 0.05
    done
    net="tcp:127.0.0.1:$tcp_port"
    check "ser2net at 37,5" 0 "KOK" -- "$pc" --port "$net" at 37,5
    check "ser2net factory 03 00 00" 0 "M mode enable" -- "$pc" --port "$net" factory 03 00 00
    key_transfer_checks "$net" "$work/tv" "ser2net"
    ;;

  *)
    echo "unknown scenario $scenario"
    exit 1
    ;;
esac

[ "$failures" -eq 0 ]
