#!/usr/bin/env bash
# The Python leg: the module's tests against the simulated TV, then the
# labgrid example test through the example environments: local.yaml on the
# simulator's port, remote.yaml and direct.yaml through ser2net's RFC 2217
# accepter (labgrid's SerialDriver, and the driver's own transport).
# Everything runs under Debian's /usr/bin/python3, which has the module's
# build, pytest and labgrid. A pytest run that collects nothing (exit 5) or
# skips a test has failed to run, and fails the leg.
#
#   scripts/test-python.sh [BUILD_DIR]      (default build/host; configured and built here,
#                                           with JOBS parallel jobs, else one a processor)
set -uo pipefail
cd "$(dirname "$0")/.."
src=$PWD
build=${1:-build/host}
python=/usr/bin/python3

cmake -S . -B "$build" -G Ninja >/dev/null && cmake --build "$build" -j"${JOBS:-$(nproc)}" || exit 1
if ! ls "$build"/python/zuzuzizezaz/_zuzuzizezaz*.so >/dev/null 2>&1; then
  echo "the Python module was not built (is pybind11-dev installed? see scripts/install-deps.sh)"
  exit 1
fi
export PYTHONPATH=$src/$build/python${PYTHONPATH:+:$PYTHONPATH}
export ZZ_SIM=$src/$build/bin/zuzuzizezaz-sim

source scripts/sim_lib.sh
work=$(mktemp -d /tmp/zz-python-XXXXXX)
ser2net_pids=()
cleanup() {
  stop_sims
  for pid in "${ser2net_pids[@]}"; do kill -TERM "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
failures=0

# run_pytest NAME ARGS...: one pytest run with a JUnit report; it passes
# when pytest passed and ran at least one test and skipped none.
run_pytest() {
  local name=$1
  shift
  echo "---- $name"
  "$python" -m pytest -p no:cacheprovider -q -rs --junitxml="$work/$name.xml" "$@"
  local status=$?
  if [ "$status" -eq 5 ]; then
    echo "FAIL $name: pytest collected no tests (exit 5): the run did not happen"
  elif [ "$status" -ne 0 ]; then
    echo "FAIL $name: pytest exit $status"
  elif ! "$python" - "$work/$name.xml" <<'EOF'
import sys
import xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
suites = [root] if root.tag == "testsuite" else root.findall("testsuite")
tests = sum(int(s.get("tests", 0)) for s in suites)
skipped = sum(int(s.get("skipped", 0)) for s in suites)
if tests == 0 or skipped:
    sys.exit(f"{tests} tests ran, {skipped} skipped")
EOF
  then
    echo "FAIL $name: not every test ran"
  else
    echo "ok   $name"
    return 0
  fi
  failures=$((failures + 1))
  return 1
}

run_pytest module tools/python/tests

# The package as `cmake --install` lays it out, imported from there alone.
echo "---- installed"
prefix=$work/prefix
if cmake --install "$build" --prefix "$prefix" --component python >/dev/null &&
   PYTHONPATH=$prefix/$("$python" tools/python/site_dir.py "$prefix") "$python" - "$prefix" <<'EOF'
import sys
import zuzuzizezaz
import zuzuzizezaz.labgrid
assert zuzuzizezaz.__file__.startswith(sys.argv[1]), zuzuzizezaz.__file__
assert zuzuzizezaz.labgrid.TVCommandDriver.bindings == {"console": zuzuzizezaz.labgrid.ConsoleProtocol}
EOF
then
  echo "ok   installed package imports"
else
  echo "FAIL installed package"
  failures=$((failures + 1))
fi

# The example environments, each on a simulated TV of its own (the sequence
# ends the TV's command port).
start_sim "$ZZ_SIM" "$work" local || exit 1
LG_TV_PORT=$SIM_LINK run_pytest labgrid_local --lg-env examples/labgrid/local.yaml examples/labgrid/test_production.py

# run_network_env NAME YAML: the example test through YAML on a simulated TV
# of its own, served by ser2net's RFC 2217 accepter on a free local port.
# labgrid takes a network port's number only as a number, not from a
# template: the environment run is YAML with the free port put in.
run_network_env() {
  local name=$1 yaml=$2 tcp_port listening
  start_sim "$ZZ_SIM" "$work" "$name" || return 1
  tcp_port=$("$python" -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  cat >"$work/$name.ser2net.yaml" <<EOF
connection: &tv
  accepter: telnet(rfc2217,mode=server),tcp,127.0.0.1,$tcp_port
  connector: serialdev,$SIM_PORT,115200n81,local
  options:
    kickolduser: true
    mdns: false
EOF
  "$ser2net" -n -u -c "$work/$name.ser2net.yaml" 2>"$work/$name.ser2net.log" &
  ser2net_pids+=($!)
  listening=$(printf ':%04X 00000000:0000 0A' "$tcp_port")
  for _ in $(seq 200); do
    grep -q "$listening" /proc/net/tcp && break
    sleep 0.05
  done
  sed "s/^\(        port:\) 3004$/\1 $tcp_port/" "$yaml" >"$work/$name.yaml"
  if ! grep -q "port: $tcp_port$" "$work/$name.yaml"; then
    echo "FAIL $name: $yaml has no port line to set"
    failures=$((failures + 1))
    return 1
  fi
  LG_TV_HOST=127.0.0.1 run_pytest "$name" --lg-env "$work/$name.yaml" examples/labgrid/test_production.py
}

ser2net=$(command -v ser2net || echo /usr/sbin/ser2net)
# labgrid's SerialDriver speaks RFC 2217 (pyserial); the driver runs on its console.
run_network_env labgrid_remote examples/labgrid/remote.yaml
# The driver on the port itself, through the module's rfc2217:// transport.
run_network_env labgrid_direct examples/labgrid/direct.yaml

[ "$failures" -eq 0 ]
