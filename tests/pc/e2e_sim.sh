#!/usr/bin/env bash
# End-to-end checks of zuzuzizezaz-pc against the simulated TV, over a
# pseudo-terminal and through ser2net: over raw TCP (scenario ser2net), and
# over telnet with com-port control compared with raw TCP (scenario rfc2217);
# scenario station runs one sequence on eight simulated TVs at once;
# scenario onlcr has the TV's console add CR before every LF; scenario
# junit checks a station's JUnit report against the schema, and its logs.
#
#   e2e_sim.sh basic|faults|ser2net|rfc2217|station|onlcr|junit SIMULATOR CLIENT SOURCE_DIR
#
# Exit 0 when every check passed, 1 when one failed, 77 when a scenario's
# tool is missing (skipped).
set -uo pipefail
scenario=$1
sim=$(readlink -f "$2")
pc=$(readlink -f "$3")
src=$4

source "$src/tests/support/e2e_lib.sh"
e2e_work zz-pc-e2e
pids=()
# The TVs stop first (the clients see their ports close), then the clients.
at_cleanup 'for pid in "${SIM_PIDS[@]}"; do kill -CONT "$pid" 2>/dev/null; done; stop_sims
for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null; done
for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done'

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
  checked_run "$name" "$want" "$text" "" "$@"
}

# checked_run NAME WANT_STATUS TEXT FORBIDDEN COMMAND...: like check, and no
# line of the output may match the extended regular expression FORBIDDEN
# (if not empty).
checked_run() {
  local name=$1 want=$2 text=$3 forbidden=$4
  shift 4
  local out status
  out=$("$@" 2>&1)
  status=$?
  if [ "$status" -ne "$want" ] || { [ -n "$text" ] && [[ "$out" != *"$text"* ]]; } ||
    { [ -n "$forbidden" ] && grep -Eq "$forbidden" <<<"$out"; }; then
    echo "FAIL $name: exit $status (want $want${forbidden:+, no line matching $forbidden}), output:"
    echo "$out" | sed 's/^/    /'
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

# free_port: a TCP port on the loopback that nothing listens on now.
free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# start_ser2net CONFIG PORT...: runs ser2net (or exits 77 when it is not
# installed) and waits, at most 5 s, until it listens on every port.
start_ser2net() {
  local config=$1 port listening ser2net
  shift
  ser2net=$(command -v ser2net || echo /usr/sbin/ser2net)
  if [ ! -x "$ser2net" ]; then
    echo "ser2net is not installed: skipped"
    exit 77
  fi
  "$ser2net" -n -u -c "$config" -P "$config.pid" 2>"$config.log" &
  pids+=($!)
  for port in "$@"; do
    listening=$(printf ':%04X 00000000:0000 0A' "$port")
    for _ in $(seq 100); do
      grep -q "$listening" /proc/net/tcp && break
      sleep 0.05
    done
    if ! grep -q "$listening" /proc/net/tcp; then
      echo "FAIL ser2net does not listen on $port:"
      sed 's/^/    /' "$config.log"
      exit 1
    fi
  done
}

# ser2net_connection NAME ACCEPTER DEVICE: a ser2net connection of the
# simulated TV's terminal DEVICE behind ACCEPTER.
ser2net_connection() {
  cat <<EOF
connection: &$1
  accepter: $2
  connector: serialdev,$3,115200n81,local
  options:
    kickolduser: true
    mdns: false
EOF
}

# The client's output without its timings, which differ from run to run.
untimed() { sed -E 's/[0-9]+(\.[0-9]+)? s\b/<t> s/g; s/[0-9]+ characters\/s/<n> characters\/s/g; s/[0-9.]+ times/<n> times/g'; }

# same_result NAME WANT_STATUS TEXT -- ARGS...: runs the client with ARGS
# over the raw port $RAW and over the RFC 2217 port $RFC (two TVs in the
# same state); both must exit WANT_STATUS with the same output, which must
# contain TEXT.
same_result() {
  local name=$1 want=$2 text=$3
  shift 4
  local raw_out rfc_out raw_status rfc_status
  raw_out=$(timeout 60 "$pc" --port "$RAW" "$@" 2>&1 | untimed; exit "${PIPESTATUS[0]}")
  raw_status=$?
  rfc_out=$(timeout 60 "$pc" --port "$RFC" "$@" 2>&1 | untimed; exit "${PIPESTATUS[0]}")
  rfc_status=$?
  if [ "$raw_status" -ne "$want" ] || [ "$rfc_status" -ne "$want" ] || [ "$raw_out" != "$rfc_out" ] ||
    [[ "$rfc_out" != *"$text"* ]]; then
    echo "FAIL $name: raw tcp exit $raw_status, rfc2217 exit $rfc_status (want $want)"
    diff <(echo "$raw_out") <(echo "$rfc_out") | sed 's/^/    /'
    echo "$rfc_out" | sed 's/^/    rfc2217: /'
    failures=$((failures + 1))
  else
    echo "ok   $name: the same over raw tcp and rfc2217"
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

# nothing_sent NAME WANT_STATUS TEXT -- COMMAND...: like check, and the
# client's transcript must show no request ("> ..."): nothing went to the TV.
nothing_sent() {
  local name=$1 want=$2 text=$3
  shift 4
  checked_run "$name" "$want" "$text" '^ *> ' "$@"
}

# Exit statuses that name what happened: a port that cannot be opened, a
# file that cannot be read (nothing sent), a line that goes away while a
# command waits on it.
outcome_checks() {
  check "port unavailable: no such device" 69 "cannot open /nonexistent" -- \
    "$pc" --port /nonexistent at 37,5
  check "port unavailable: connection refused" 69 "Connection refused" -- \
    "$pc" --port tcp:127.0.0.1:1 at 37,5
  check "usage: a malformed network port" 64 "tcp:HOST:PORT" -- "$pc" --port tcp:nohost at 37,5

  start_sim_in_work inputs
  nothing_sent "input missing: key image" 66 "cannot read $work/absent.bin" -- \
    "$pc" --port "$PORT" write-key hc2 "$work/absent.bin"
  printf 'factory 03 00 00 => M mode enable\nwrite-key hc2 absent.hex\nread hc2\n' >"$work/absent-key.seq"
  nothing_sent "input missing: a sequence's key file, checked before its first step" 66 \
    "absent-key.seq:2: write-key: cannot read $work/absent.hex" -- \
    "$pc" --port "$PORT" run "$work/absent-key.seq" --junit "$work/absent-key.xml"
  if python3 - "$work/absent-key.xml" <<'PY'
import sys
import xml.etree.ElementTree as ET
suite = ET.parse(sys.argv[1]).getroot().find("testsuite")
assert suite.get("errors") == "1" and suite.get("skipped") == "2", suite.attrib
errors = [c.find("error") for c in suite.findall("testcase") if c.find("error") is not None]
assert errors[0].get("type") == "input-missing", errors[0].attrib
PY
  then
    echo "ok   JUnit names the missing input"
  else
    echo "FAIL JUnit of the sequence with a missing key file"
    failures=$((failures + 1))
  fi
  nothing_sent "input missing: sequence file" 66 "cannot read $work/absent.seq" -- \
    "$pc" --port "$PORT" run "$work/absent.seq"

  # The TV goes away while the client waits for its start marker (the one
  # it sent when it started is taken by a command first).
  start_sim_in_work dying
  local victim=${SIM_PIDS[-1]} client status
  "$pc" --port "$PORT" at 37,5 >/dev/null 2>&1
  "$pc" -t 60 --port "$work/dying.tty" wait-start >"$work/dying.out" 2>&1 &
  client=$!
  pids+=("$client")
  if ! wait_open "$client" "$PORT"; then
    echo "FAIL the client did not open $PORT"
    failures=$((failures + 1))
  fi
  kill -KILL "$victim"
  wait "$victim" 2>/dev/null
  wait "$client"
  status=$?
  if [ "$status" -eq 4 ]; then
    echo "ok   line lost: the simulator killed mid-command"
  else
    echo "FAIL line lost: exit $status (want 4), output:"
    sed 's/^/    /' "$work/dying.out"
    failures=$((failures + 1))
  fi
}

# -q prints the same bytes for the same answers, whatever the TV did before
# (here another client's failed read between the runs): no times, no probe
# numbers, no leftovers of the TV's earlier output.
quiet_checks() {
  start_sim_in_work quiet
  printf 'at 37,5 => KOK\nfactory 03 00 00 => M mode enable\nread hc2 =>!\n' >"$work/quiet.seq"
  local i differing=0
  for i in $(seq 10); do
    "$pc" -q --port "$PORT" run "$work/quiet.seq" >"$work/quiet-run.$i" 2>&1
    "$pc" -q --port "$PORT" at 37,5 >"$work/quiet-at.$i" 2>&1
    "$pc" --port "$PORT" read hc2 >/dev/null 2>&1
  done
  for i in $(seq 2 10); do
    cmp -s "$work/quiet-run.1" "$work/quiet-run.$i" || differing=$((differing + 1))
    cmp -s "$work/quiet-at.1" "$work/quiet-at.$i" || differing=$((differing + 1))
  done
  if [ "$differing" -eq 0 ] && grep -q "KOK" "$work/quiet-at.1" && grep -q "PASS .* at 37,5" "$work/quiet-run.1"; then
    echo "ok   -q output byte-identical across 10 runs"
  else
    echo "FAIL -q output differs between runs ($differing differing):"
    for i in 1 2; do
      sed "s/^/    run $i: /" "$work/quiet-run.$i" "$work/quiet-at.$i"
    done
    failures=$((failures + 1))
  fi
}

# A station of eight TVs: one behind a port that does not exist, one killed
# once its first step has passed; each has its own outcome, the six others
# pass, and the station exits with the worst.
station_outcome_checks() {
  : >"$work/outcomes"
  local i
  for i in 1 2 3 4 5 6 7; do
    start_sim_in_work "oc$i"
    echo "oc$i $work/oc$i.tty" >>"$work/outcomes"
  done
  echo "absent $work/absent.tty" >>"$work/outcomes"
  "$pc" run "$src/examples/production.seq" --station "$work/outcomes" --junit "$work/outcomes.xml" \
    --log-dir "$work/oc-logs" >"$work/outcomes.out" 2>&1 &
  local client=$! victim=${SIM_PIDS[-3]} status
  for _ in $(seq 200); do
    grep -q "PASS .* wait-start" "$work/oc-logs/oc5-"*.log 2>/dev/null && break
    sleep 0.05
  done
  kill -KILL "$victim"
  wait "$victim" 2>/dev/null
  wait "$client"
  status=$?
  local out
  out=$(cat "$work/outcomes.out")
  if [ "$status" -eq 69 ] && [[ "$out" == *"8 TVs: 6 passed, 2 failed"* ]] &&
    grep -Eq "^absent +port unavailable .*port unavailable: cannot open $work/absent.tty" <<<"$out" &&
    grep -Eq "^oc5 +line lost .*line lost: " <<<"$out"; then
    echo "ok   station: port unavailable and line lost each on its own TV, 6 pass, exit 69"
  else
    echo "FAIL station outcomes: exit $status (want 69), output:"
    echo "$out" | sed 's/^/    /'
    failures=$((failures + 1))
  fi
  if python3 - "$work/outcomes.xml" <<'PY'
import sys
import xml.etree.ElementTree as ET
want = {"absent": "port-unavailable", "oc5": "line-lost"}
for s in ET.parse(sys.argv[1]).getroot().findall("testsuite"):
    errors = [c.find("error") for c in s.findall("testcase") if c.find("error") is not None]
    if s.get("name") in want:
        assert len(errors) == 1 and errors[0].get("type") == want[s.get("name")], (s.get("name"), s.attrib)
    else:
        assert s.get("tests") == "12" and s.get("failures") == "0" and not errors, s.attrib
PY
  then
    echo "ok   JUnit: each TV's outcome in its own suite"
  else
    echo "FAIL JUnit of the station with a missing port and a killed TV"
    failures=$((failures + 1))
  fi
  stop_sims

  # One TV named twice, by its link and by its device: refused up front.
  start_sim_in_work twice
  printf 'first %s\nsecond %s\n' "$work/twice.tty" "$PORT" >"$work/twice.station"
  check "station: one device under two names is refused" 64 \
    "line 2: TV second ($PORT) is the same line as line 1: TV first ($work/twice.tty)" -- \
    "$pc" run "$src/examples/production.seq" --station "$work/twice.station"
}

# --no-verify takes a write on the TV's word and says so.
no_verify_checks() {
  start_sim_in_work unverified
  head -c 1024 /dev/urandom >"$work/unverified.bin"
  check "--no-verify write-key is unverified" 0 "OK (unverified)" -- \
    "$pc" --no-verify --port "$PORT" write-key hc2 "$work/unverified.bin"
  printf 'write-key hc2 unverified.bin\n' >"$work/unverified.seq"
  check "--no-verify run marks the step unverified" 0 "1 unverified" -- \
    "$pc" --no-verify --port "$PORT" run "$work/unverified.seq"
}

case "$scenario" in
  basic)
    # The sample production sequence on a TV that has just started (its
    # first step takes the start marker); it ends with the stop byte.
    start_sim_in_work fresh
    check "run examples/production.seq" 0 "12 passed, 0 failed" -- \
      "$pc" --port "$work/fresh.tty" run "$src/examples/production.seq" --junit "$work/report.xml"
    if python3 - "$work/report.xml" <<'EOF'
import sys
import xml.etree.ElementTree as ET
suite = ET.parse(sys.argv[1]).getroot().find("testsuite")
cases = suite.findall("testcase")
assert suite.get("tests") == str(len(cases)) == "12", suite.attrib
assert suite.get("failures") == "0" and suite.get("errors") == "0", suite.attrib
assert all(c.find("failure") is None and c.find("error") is None for c in cases)
EOF
    then
      echo "ok   JUnit report parsed by xml.etree"
    else
      echo "FAIL JUnit report"
      failures=$((failures + 1))
    fi
    # The TV's command port has stopped: nothing answers any more, not even
    # the line check ahead of the frame.
    check "stopped command port" 3 "did not answer the line check" -- \
      "$pc" --port "$work/fresh.tty" --ack-timeout 0.5 -t 1 factory 03 00 00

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
    outcome_checks
    quiet_checks
    no_verify_checks
    ;;

  faults)
    # Behind a USB serial adapter that holds the TV's bytes up to its 16 ms
    # latency timer every acknowledge comes late, and the sequence still
    # passes; -v says that the pseudo-terminal has no low-latency setting.
    start_sim_in_work usb --latency 16
    out=$("$pc" -v --port "$work/usb.tty" run "$src/examples/production.seq" 2>&1)
    if [[ "$out" == *"12 passed, 0 failed"* ]] &&
      [[ "$out" == *"no low-latency setting on this device: a pseudo-terminal"* ]]; then
      echo "ok   production.seq behind a 16 ms adapter latency; -v names the missing setting"
    else
      echo "FAIL production.seq behind a 16 ms adapter latency, output:"
      echo "$out" | tail -20 | sed 's/^/    /'
      failures=$((failures + 1))
    fi
    # A TV whose reads bring at most two HEX lines of 32 data bytes takes
    # each block of three as two chunks, acknowledging and reporting each;
    # one whose reads bring 16 bytes (a UART's FIFO) takes them as they end.
    head -c 8192 /dev/urandom >"$work/split.bin"
    for read_bytes in 152 16; do
      start_sim_in_work "reads$read_bytes" --read-bytes "$read_bytes"
      out=$("$pc" -v --port "$work/reads$read_bytes.tty" write-key hc2 "$work/split.bin" 2>&1)
      status=$?
      if [ "$status" -eq 0 ] && [[ "$out" == *"KEY BIN File Size = 8192"* ]] &&
        { [ "$read_bytes" != 152 ] || { [[ "$out" == *"K 152 bytes, 2 lines"* ]] &&
          [[ "$out" == *"K 76 bytes, 1 lines"* ]]; }; } &&
        cmp -s "$work/split.bin" "$work/reads$read_bytes/ciplus/hdcp2.bin"; then
        echo "ok   write-key in blocks to a TV whose reads bring $read_bytes bytes"
      else
        echo "FAIL write-key in blocks to a TV whose reads bring $read_bytes bytes: exit $status, output:"
        echo "$out" | grep -v '^<HEX' | tail -20 | sed 's/^/    /'
        failures=$((failures + 1))
      fi
    done
    check "write-key line by line (--hex-block 1)" 0 "KEY BIN File Size = 8192" -- \
      "$pc" --hex-block 1 --port "$work/reads152.tty" write-key hc2 "$work/split.bin"

    start_sim_in_work failing --fail E2
    check "failing drive value write" 1 "White Window on" -- "$pc" --port "$work/failing.tty" factory 25 01 7F
    start_sim_in_work tampered --tamper
    check "tampered answer in a sequence" 2 "protocol error" -- \
      "$pc" --port "$work/tampered.tty" run "$src/examples/production.seq" --junit "$work/tampered.xml"
    check "tampered AT answer" 2 "checksum line" -- "$pc" --port "$work/tampered.tty" at 37,5
    check "tampered factory answer" 2 "check byte" -- "$pc" --port "$work/tampered.tty" factory 03 00 00

    # A key partition that refuses changes: the write and the removal fail
    # (the TV's word and the read-back say so), and what the TV holds
    # afterwards shows that nothing changed.
    head -c 256 /dev/urandom >"$work/key.bin"
    start_sim_in_work readonly --key-store read-only
    "$pc" --port "$work/readonly.tty" -t 2 write-key hc2 "$work/key.bin" >"$work/readonly.out" 2>&1
    status=$?
    if [ "$status" -eq 1 ] && [ ! -e "$work/readonly/ciplus/hdcp2.bin" ]; then
      echo "ok   write-key to a read-only key folder: exit $status, no key file"
    else
      echo "FAIL write-key to a read-only key folder: exit $status, output:"
      sed 's/^/    /' "$work/readonly.out"
      failures=$((failures + 1))
    fi
    check "read hc2 after the refused write" 1 "HDCP2 is NULL" -- "$pc" --port "$work/readonly.tty" read hc2
    mkdir -p "$work/locked/ciplus"
    cp "$work/key.bin" "$work/locked/ciplus/hdcp2.bin"
    start_sim_in_work locked --immutable /ciplus/hdcp2.bin
    check "delete hc2 of an immutable key file" 1 "still there" -- "$pc" --port "$work/locked.tty" delete hc2
    check "read hc2 after deleting an immutable key file" 0 "hc2r $(hex5 "$work/key.bin" 90)" -- \
      "$pc" --port "$work/locked.tty" read hc2
    ;;

  ser2net)
    start_sim_in_work tv
    tcp_port=$(free_port)
    ser2net_connection tv "tcp,127.0.0.1,$tcp_port" "$PORT" >"$work/ser2net.yaml"
    start_ser2net "$work/ser2net.yaml" "$tcp_port"
    net="tcp:127.0.0.1:$tcp_port"
    check "ser2net at 37,5" 0 "KOK" -- "$pc" --port "$net" at 37,5
    check "ser2net factory 03 00 00" 0 "M mode enable" -- "$pc" --port "$net" factory 03 00 00
    key_transfer_checks "$net" "$work/tv" "ser2net"
    ;;

  station)
    # Eight TVs named in a station file, all passing.
    : >"$work/station"
    for i in 1 2 3 4 5 6 7 8; do
      start_sim_in_work "tv$i"
      echo "tv$i $work/tv$i.tty" >>"$work/station"
    done
    check "production.seq on 8 TVs at once" 0 "8 TVs: 8 passed, 0 failed" -- \
      "$pc" run "$src/examples/production.seq" --station "$work/station" --junit "$work/station.xml" \
      --log-dir "$work/logs"
    if python3 - "$work/station.xml" "$work/logs" <<'EOF'
import glob
import sys
import xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
suites = root.findall("testsuite")
assert [s.get("name") for s in suites] == ["tv%d" % i for i in range(1, 9)], [s.get("name") for s in suites]
assert root.get("tests") == "96" and root.get("failures") == "0" and root.get("errors") == "0", root.attrib
for s in suites:
    assert s.get("tests") == "12" and s.get("failures") == "0" and s.get("errors") == "0", s.attrib
    (path,) = glob.glob("%s/%s-*.log" % (sys.argv[2], s.get("name")))
    log = open(path).read()
    assert "production: 12 steps, 12 passed" in log and "hc2r 7E11223344" in log, log
EOF
    then
      echo "ok   8 testsuites, one per TV, and 8 logs"
    else
      echo "FAIL station JUnit report or logs"
      failures=$((failures + 1))
    fi
    stop_sims

    # Eight TVs given by --port, one stopped (SIGSTOP) once its first step
    # has passed: it fails alone, with its timeout (the line check ahead of
    # its first frame gets no echo), and the others pass. (The TV
    # acknowledges a frame about a second after the one before: 2 s is short
    # but safe.)
    ports=()
    for i in 1 2 3 4 5 6 7 8; do
      start_sim_in_work "st$i"
      ports+=(--port "$work/st$i.tty")
    done
    victim=st3.tty
    "$pc" -t 2 --ack-timeout 2 "${ports[@]}" run "$src/examples/production.seq" --junit "$work/stopped.xml" \
      --log-dir "$work/logs2" >"$work/stopped.out" 2>&1 &
    client=$!
    for _ in $(seq 200); do
      grep -q "PASS .* wait-start" "$work/logs2/$victim-"*.log 2>/dev/null && break
      sleep 0.05
    done
    kill -STOP "${SIM_PIDS[2]}"
    wait "$client"
    status=$?
    kill -CONT "${SIM_PIDS[2]}"
    out=$(cat "$work/stopped.out")
    if [ "$status" -eq 3 ] && [[ "$out" == *"8 TVs: 7 passed, 1 failed"* ]] &&
      grep -Eq "^$victim +timeout .*timeout: (no (acknowledge|answer)|the TV's command port did not answer)" \
        "$work/stopped.out"; then
      echo "ok   the stopped TV fails alone with its timeout"
    else
      echo "FAIL stopped TV: exit $status (want 3), output:"
      echo "$out" | sed 's/^/    /'
      failures=$((failures + 1))
    fi
    if python3 - "$work/stopped.xml" "$victim" <<'EOF'
import sys
import xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
suites = root.findall("testsuite")
assert len(suites) == 8, len(suites)
for s in suites:
    if s.get("name") == sys.argv[2]:
        assert s.get("errors") == "1" and s.get("failures") == "0", s.attrib
        errors = [c.find("error") for c in s.findall("testcase") if c.find("error") is not None]
        assert errors[0].get("type") == "timeout", errors[0].attrib
    else:
        assert s.get("tests") == "12" and s.get("failures") == "0" and s.get("errors") == "0", s.attrib
EOF
    then
      echo "ok   JUnit: the stopped TV's suite has its timeout, the other 7 passed"
    else
      echo "FAIL JUnit report of the run with a stopped TV"
      failures=$((failures + 1))
    fi
    stop_sims
    station_outcome_checks
    ;;

  junit)
    # Eight TVs, one whose drive value write fails, twice into one log
    # folder: the JUnit report is valid against the schema and traces back
    # to each TV's run, and the second run leaves the first run's logs.
    if ! command -v xmllint >/dev/null; then
      echo "skip: xmllint is missing (Debian package libxml2-utils)"
      exit 77
    fi
    printf '%s\n' "factory 03 00 00 => M mode enable" "factory 25 01 7F => RDRV : 7F" \
      "factory 24 01 00 => RDRV : 7F" "at 37,5 => KOK" >"$work/drive.seq"
    : >"$work/junit.station"
    for i in 1 2 3 4 5 6 7 8; do
      if [ "$i" -eq 5 ]; then start_sim_in_work "jt$i" --fail E2; else start_sim_in_work "jt$i"; fi
      echo "jt$i $work/jt$i.tty" >>"$work/junit.station"
    done
    for run in 1 2; do
      date -u +%s >"$work/before$run"
      check "station run $run: 8 TVs, jt5 fails" 1 "8 TVs: 7 passed, 1 failed" -- \
        "$pc" run "$work/drive.seq" --station "$work/junit.station" --keep-going --station-name line-7 \
        --junit "$work/junit$run.xml" --log-dir "$work/jlogs"
    done
    check "JUnit of the 8-TV run valid against the schema" 0 "validates" -- \
      xmllint --noout --schema "$src/tests/pc/junit.xsd" "$work/junit1.xml"
    if python3 - "$work" <<'EOF'
import glob
import hashlib
import os
import re
import sys
import xml.etree.ElementTree as ET
from datetime import datetime, timezone

work = sys.argv[1]
sequence = os.path.realpath(work + "/drive.seq")
sha = hashlib.sha256(open(sequence, "rb").read()).hexdigest()
before = int(open(work + "/before1").read())
root = ET.parse(work + "/junit1.xml").getroot()
suites = root.findall("testsuite")
assert [s.get("name") for s in suites] == ["jt%d" % i for i in range(1, 9)], [s.get("name") for s in suites]
for s in suites:
    name = s.get("name")
    stamp = s.get("timestamp")
    assert re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ", stamp), stamp
    started = datetime.strptime(stamp, "%Y-%m-%dT%H:%M:%SZ").replace(tzinfo=timezone.utc).timestamp()
    # The run's start: the report was written three seconds later.
    assert before <= started <= before + 2, (name, stamp, before)
    assert s.get("hostname") == "line-7", s.attrib
    props = {p.get("name"): p.get("value") for p in s.find("properties").findall("property")}
    assert props["port"] == "%s/%s.tty" % (work, name), props
    assert props["sequence"] == sequence and props["sequence-sha256"] == sha and props["tool-version"], props
    cases = s.findall("testcase")
    problems = [(c.find("failure"), c.find("error")) for c in cases]
    assert all(e is None for _, e in problems), name
    types = [f.get("type") for f, _ in problems if f is not None]
    if name == "jt5":
        assert types == ["tv-failure", "mismatch"], types
        write = cases[1]
        assert "White Window on" in write.find("failure").get("message"), write.find("failure").attrib
        assert not (write.find("failure").text or "").strip(), "the transcript is in system-out only"
        request = "> EE 05 25 01 7F 56\n"
        assert "".join(s.itertext()).count(request) == 1, "the transcript once"
        assert request in write.find("system-out").text
    else:
        assert types == [] and s.get("tests") == "4", (name, types, s.attrib)

# Both runs' logs, each with its own header and its own run.
for i in range(1, 9):
    logs = sorted(glob.glob("%s/jlogs/jt%d-*.log" % (work, i)))
    assert len(logs) == 2, logs
    for path in logs:
        assert re.fullmatch(r".*/jt%d-\d{8}T\d{6}Z(-\d+)?\.log" % i, path), path
        text = open(path).read()
        header = dict(re.findall(r"^# (\S+) +(.*)$", text, re.M))
        assert header["fixture"] == "jt%d" % i and header["port"] == "%s/jt%d.tty" % (work, i), header
        assert header["station"] == "line-7" and header["sha256"] == sha, header
        assert header["sequence"] == sequence and header["tool"].startswith("zuzuzizezaz-pc "), header
        assert re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ", header["started"]), header
        assert text.count("drive: 4 steps") == 1, text
EOF
    then
      echo "ok   JUnit traces back to each TV's run; both runs' logs kept, each with its header"
    else
      echo "FAIL JUnit or logs of the 8-TV station runs"
      failures=$((failures + 1))
    fi
    ;;

  rfc2217)
    # Two TVs in the same state, one behind a raw accepter and one behind a
    # telnet(rfc2217) accepter of the same ser2net: every command must give
    # the same result over both.
    start_sim_in_work raw
    raw_device=$PORT
    start_sim_in_work rfc
    rfc_device=$PORT
    raw_port=$(free_port)
    rfc_port=$(free_port)
    while [ "$rfc_port" = "$raw_port" ]; do rfc_port=$(free_port); done
    {
      ser2net_connection raw "tcp,127.0.0.1,$raw_port" "$raw_device"
      ser2net_connection rfc "telnet(rfc2217,mode=server),tcp,127.0.0.1,$rfc_port" "$rfc_device"
    } >"$work/ser2net.yaml"
    start_ser2net "$work/ser2net.yaml" "$raw_port" "$rfc_port"
    RAW="tcp:127.0.0.1:$raw_port"
    RFC="rfc2217://127.0.0.1:$rfc_port"

    # Every command of the sample sequence (its files are relative to it);
    # the stop byte, which ends the TV's command port, comes last.
    mapfile -t steps < <(sed -e 's/#.*//' -e 's/[[:space:]]*=>.*//' -e '/^[[:space:]]*$/d' \
      "$src/examples/production.seq")
    cd "$src/examples" || exit 1
    for step in "${steps[@]}"; do
      [ "$step" = "stop" ] && continue
      read -r -a args <<<"$step"
      same_result "$step" 0 "" -- "${args[@]}"
    done
    cd "$work" || exit 1
    # 0xFF as the request's check byte, then a command that must not meet a
    # leftover of it.
    same_result "factory 25 01 D6 (check byte FF)" 0 "RDRV : D6" -- factory 25 01 D6
    same_result "factory 24 01 00 after it" 0 "RDRV : D6" -- factory 24 01 00
    head -c 8192 /dev/urandom >"$work/key.bin"
    same_result "write-key hc2 of 8 KiB" 0 "KEY BIN File Size = 8192" -- write-key hc2 "$work/key.bin"
    for tv in raw rfc; do
      if cmp -s "$work/key.bin" "$work/$tv/ciplus/hdcp2.bin"; then
        echo "ok   $tv: key image stored byte for byte"
      else
        echo "FAIL $tv: the stored key image differs"
        failures=$((failures + 1))
      fi
    done
    same_result "read hc2" 0 "hc2r $(hex5 "$work/key.bin" 90)" -- read hc2
    if printf '%s\n' "${steps[@]}" | grep -qx stop; then
      same_result "stop" 0 "END" -- stop
    fi
    ;;

  onlcr)
    # A console left at the kernel's output defaults: every LF the TV
    # writes arrives as CR LF. The client recognises it and decodes every
    # answer exactly, frames whose length byte is 0x0A ("USA OK") included.
    start_sim_in_work fresh --onlcr
    check "ONLCR: run examples/production.seq" 0 "12 passed, 0 failed" -- \
      "$pc" --port "$work/fresh.tty" run "$src/examples/production.seq"
    start_sim_in_work tv --onlcr
    check "ONLCR: -v names the console found" 0 "zuzuzizezaz-pc: console crlf:" -- \
      "$pc" -v --port "$PORT" wait-start
    check "ONLCR: at 37,5" 0 "KOK" -- "$pc" --port "$work/tv.tty" at 37,5
    check "ONLCR: at 37,5 with --console crlf" 0 "KOK" -- "$pc" --console crlf --port "$work/tv.tty" at 37,5
    check "ONLCR: factory 01 05 05, length byte 0x0A" 0 "FF 01 0A F5 55 53 41 20 4F 4B" -- \
      "$pc" --port "$work/tv.tty" factory 01 05 05
    key_transfer_checks "$work/tv.tty" "$work/tv" "ONLCR"
    check "ONLCR: --console raw misses the block's checksum line" 3 "no answer block" -- \
      "$pc" --console raw --port "$work/tv.tty" at 37,5
    start_sim_in_work plain
    check "binary-clean console: -v names the console found" 0 "zuzuzizezaz-pc: console raw:" -- \
      "$pc" -v --port "$work/plain.tty" at 37,5
    found=$("$pc" -v --port "$work/plain.tty" at 37,5 2>&1 | grep -c "zuzuzizezaz-pc: console raw:")
    if [ "$found" = 1 ]; then
      echo "ok   binary-clean console: -v names it once"
    else
      echo "FAIL binary-clean console: -v names it $found times"
      failures=$((failures + 1))
    fi
    # A station of such TVs: each TV's session recognises its own console.
    start_sim_in_work st1 --onlcr
    start_sim_in_work st2 --onlcr
    check "ONLCR: production.seq on a station of 2 TVs" 0 "2 TVs: 2 passed, 0 failed" -- \
      "$pc" -v --port "$work/st1.tty" --port "$work/st2.tty" run "$src/examples/production.seq" \
      --log-dir "$work/st-logs"
    check "ONLCR: the station's log names the console found" 0 "console crlf:" -- cat "$work/st-logs/st2.tty-"*.log
    ;;

  *)
    echo "unknown scenario $scenario"
    exit 1
    ;;
esac

[ "$failures" -eq 0 ]
