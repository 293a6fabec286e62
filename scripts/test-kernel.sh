#!/usr/bin/env bash
# The real-kernel leg: the library built for the target runs in a TV main
# process (tools/tv) on Debian's armhf kernel under qemu-system-arm, on the
# guest's /dev/console; the host's zuzuzizezaz-pc drives it over the console,
# which QEMU serves on a TCP socket on 127.0.0.1.
#
# Both console set-ups are tested, each on its own boot: "raw" (stty -opost
# before the TV process starts: every byte as on the simulator) and
# "default" (the kernel's output modes, every LF leaving as CR LF). For each
# set-up two guests boot in parallel: one runs examples/production.seq with
# a JUnit report and then shows the console back in cooked mode after the
# stop byte; the other checks the start block, an AT answer with its
# checksum, an answer frame whose length byte is 0x0A, an 8 KiB key
# transfer in blocks of HEX lines and its read-back, the one-second pause after an answer frame
# and an IR key on a guest without /dev/ir.
#
#   scripts/test-kernel.sh       work and cache folder: build/kernel
#   ZZ_KERNEL_DIR=... JOBS=...   to change it and the build's parallelism
#
# Downloads (kernel, busybox) and the initramfs are cached in the work
# folder; a rerun fetches and packs only what changed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=${ZZ_KERNEL_DIR:-$root/build/kernel}
jobs=${JOBS:-$(nproc)}
host_build=$root/build/host
arm_build=$work/arm
leg_start=$(date +%s.%N)
mkdir -p "$work"

# ---- host packages ------------------------------------------------------
"$root/scripts/install-deps.sh"
need=()
command -v qemu-system-arm >/dev/null || need+=(qemu-system-arm)
command -v arm-linux-gnueabihf-g++ >/dev/null || need+=(g++-arm-linux-gnueabihf)
[ -x /usr/bin/python3 ] || need+=(python3)
command -v dpkg-deb >/dev/null || need+=(dpkg)
installed="nothing"
if [ ${#need[@]} -gt 0 ]; then
  echo "Installing: ${need[*]}"
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
  installed="${need[*]}"
fi

# ---- guest packages, under a private apt configuration ------------------
# armhf is its only architecture; lists, status and cache are its own, so
# the machine's dpkg architectures and apt state stay as they are.
apt_dir=$work/apt
debs=$work/debs
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/preferences.d" "$debs"
touch "$apt_dir/status"
cat >"$apt_dir/apt.conf" <<CONF
APT::Architecture "armhf";
APT::Architectures { "armhf"; };
APT::Sandbox::User "root";
Dir::State "$apt_dir";
Dir::State::lists "$apt_dir/lists";
Dir::State::status "$apt_dir/status";
Dir::Cache "$apt_dir/cache";
Dir::Etc::preferencesparts "$apt_dir/preferences.d";
CONF
guest_apt() { APT_CONFIG=$apt_dir/apt.conf "$@"; }
kernel_deb=$(ls "$debs"/linux-image-*-armmp-lpae_*_armhf.deb 2>/dev/null | head -n1 || true)
busybox_deb=$(ls "$debs"/busybox-static_*_armhf.deb 2>/dev/null | head -n1 || true)
if [ -z "$kernel_deb" ] || [ -z "$busybox_deb" ]; then
  guest_apt apt-get update -qq
  kernel_pkg=$(guest_apt apt-cache depends linux-image-armmp-lpae | sed -n 's/^ *Depends: \(linux-image-[^ ]*\)$/\1/p' | head -n1)
  [ -n "$kernel_pkg" ] || { echo "linux-image-armmp-lpae names no kernel package"; exit 1; }
  (cd "$debs" && guest_apt apt-get download -q "$kernel_pkg" busybox-static >/dev/null)
  kernel_deb=$(ls "$debs"/"$kernel_pkg"_*_armhf.deb)
  busybox_deb=$(ls "$debs"/busybox-static_*_armhf.deb | head -n1)
  installed="$installed; downloaded $(basename "$kernel_deb") $(basename "$busybox_deb")"
fi
guest_root=$work/unpacked
if [ ! -f "$guest_root/.from" ] || [ "$(cat "$guest_root/.from")" != "$kernel_deb $busybox_deb" ]; then
  rm -rf "$guest_root"
  mkdir -p "$guest_root"
  dpkg-deb -x "$kernel_deb" "$guest_root"
  dpkg-deb -x "$busybox_deb" "$guest_root"
  echo "$kernel_deb $busybox_deb" >"$guest_root/.from"
fi
vmlinuz=$(ls "$guest_root"/boot/vmlinuz-* | head -n1)

# ---- builds: the host's client and simulator, the guest's TV process ----
# The client and simulator come from the host leg's tree, configured as
# that leg configures it (and not built again when it built it this run).
generator=()
if command -v ninja >/dev/null; then generator=(-G Ninja); fi
JOBS=$jobs source "$root/scripts/build_trees.sh"
build_tree host zuzuzizezaz-pc zuzuzizezaz-sim >/dev/null
pc=$host_build/bin/zuzuzizezaz-pc
sim=$host_build/bin/zuzuzizezaz-sim
# The guest TV program is one of the tools, which a cross build without its
# tests leaves out unless asked.
cmake -S "$root" -B "$arm_build" "${generator[@]}" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/arm-linux-gnueabihf.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZZ_OS_BACKEND=target -DBUILD_TESTING=OFF -DZZ_BUILD_TOOLS=ON >/dev/null
zz_build "$arm_build" --target zuzuzizezaz-tv >/dev/null

# ---- initramfs -------------------------------------------------------------
sysroot=/usr/arm-linux-gnueabihf
list=$work/initramfs.list
{
  for d in /bin /dev /proc /sys /tmp /lib /usr /usr/bin /OAD /ciplus /config; do echo "dir $d 755"; done
  echo "nod /dev/console 600 c 5 1"
  echo "file /bin/busybox $guest_root/bin/busybox 755"
  echo "file /init $root/tools/tv/init 755"
  echo "file /usr/bin/zuzuzizezaz-tv $arm_build/bin/zuzuzizezaz-tv 755"
  echo "file /lib/libzuzuzizezaz.so.1 $(readlink -f "$arm_build/libzuzuzizezaz.so.1") 755"
  echo "file /lib/libzuzuzizezaz_sim.so $arm_build/libzuzuzizezaz_sim.so 755"
  # The C and C++ run-time of the cross toolchain, as far as the programs need it.
  pending=("$arm_build/bin/zuzuzizezaz-tv" "$arm_build/libzuzuzizezaz.so.1" "$arm_build/libzuzuzizezaz_sim.so")
  seen=" ld-linux-armhf.so.3 "
  echo "file /lib/ld-linux-armhf.so.3 $(readlink -f "$sysroot/lib/ld-linux-armhf.so.3") 755"
  while [ ${#pending[@]} -gt 0 ]; do
    object=${pending[0]}
    pending=("${pending[@]:1}")
    for lib in $(arm-linux-gnueabihf-readelf -d "$object" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
      [[ "$seen" == *" $lib "* || "$lib" == libzuzuzizezaz* ]] && continue
      seen="$seen$lib "
      echo "file /lib/$lib $(readlink -f "$sysroot/lib/$lib") 755"
      pending+=("$sysroot/lib/$lib")
    done
  done
} >"$list.new"
initrd=$work/initramfs.cpio
stamp=$(cat "$list.new" "$root/scripts/mkinitramfs.py" $(awk '$1 == "file" {print $3}' "$list.new") | sha256sum)
if [ ! -f "$initrd" ] || [ "$(cat "$initrd.sum" 2>/dev/null)" != "$stamp" ]; then
  /usr/bin/python3 "$root/scripts/mkinitramfs.py" "$list.new" "$initrd"
  echo "$stamp" >"$initrd.sum"
fi
mv "$list.new" "$list"

# ---- boots -------------------------------------------------------------------
runs=$work/runs
rm -rf "$runs"
mkdir -p "$runs"
# Guests start in background jobs; each leaves its QEMU's pid in a file,
# so the leg stops every one of them by its id, however it ends.
cleanup() {
  local file
  for file in "$runs"/*.pid; do
    [ -f "$file" ] && kill "$(cat "$file")" 2>/dev/null || true
  done
}
trap cleanup EXIT

free_port() {
  /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# boot NAME CONSOLE: starts a guest whose console waits on a TCP port for its
# first client; sets PORT and writes QEMU's pid to NAME.pid.
boot() {
  local name=$1 console=$2
  PORT=$(free_port)
  qemu-system-arm -M virt -cpu cortex-a15 -m 256 -nic none -kernel "$vmlinuz" -initrd "$initrd" \
    -append "console=ttyAMA0 quiet autotest=true zz_console=$console zz_ir_key=0C" \
    -display none -monitor none -no-reboot \
    -chardev socket,id=console,host=127.0.0.1,port="$PORT",server=on,wait=on -serial chardev:console \
    >"$runs/$name.qemu.log" 2>&1 &
  echo "$!" >"$runs/$name.pid"
  # QEMU says when it listens, before it starts the guest; a probe
  # connection would be its first client, so its word is waited for.
  for _ in $(seq 200); do
    grep -q "waiting for connection on: .*:$PORT,server" "$runs/$name.qemu.log" && return 0
    kill -0 "$(cat "$runs/$name.pid")" 2>/dev/null || break
    sleep 0.05
  done
  echo "QEMU did not open the console port for $name:"
  cat "$runs/$name.qemu.log"
  return 1
}

stop_guest() {
  local pid
  pid=$(cat "$runs/$1.pid")
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  rm -f "$runs/$1.pid"
}

# The 8 KiB key image and what "read hc2" shows of it (bytes 90 to 94).
key=$runs/hc2_8k.bin
/usr/bin/python3 -c 'import random, sys; r = random.Random(11); sys.stdout.buffer.write(bytes(r.randrange(256) for _ in range(8192)))' >"$key"
hc2r=$(od -An -tx1 -j90 -N5 "$key" | tr -d ' \n' | tr a-f A-F)
cat >"$runs/observe.seq" <<SEQ
wait-start                 => KSTART
at 37,5                    => KOK
factory 01 05 05           => USA OK
at 37,5                    => KOK
write-key hc2 hc2_8k.bin   => stored 8192 bytes
read hc2                   => hc2r $hc2r
SEQ

# production CONSOLE: the sample production sequence from the guest's
# start, then a line after the stop byte, which a cooked console echoes.
production() {
  local console=$1 name=production-$1
  boot "$name" "$console" || return 1
  timeout 120 "$pc" -v -t 30 --port "tcp:127.0.0.1:$PORT" run "$root/examples/production.seq" \
    --junit "$runs/$name.xml" >"$runs/$name.out" 2>"$runs/$name.console" || true
  /usr/bin/python3 - "$PORT" >"$runs/$name.echo" 2>&1 <<'PY' || true
import socket, sys, time
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=5)
s.sendall(b"cooked-echo-check\r")
seen = b""
deadline = time.monotonic() + 5
while b"cooked-echo-check" not in seen and time.monotonic() < deadline:
    s.settimeout(max(0.01, deadline - time.monotonic()))
    try:
        piece = s.recv(4096)
    except socket.timeout:
        break
    if not piece:
        break
    seen += piece
print("echoed" if b"cooked-echo-check" in seen else "not echoed", repr(seen[-200:]))
PY
  stop_guest "$name"
}

# observe CONSOLE: the observations on a freshly started guest.
observe() {
  local console=$1 name=observe-$1
  boot "$name" "$console" || return 1
  timeout 120 "$pc" -v -t 30 --port "tcp:127.0.0.1:$PORT" run "$runs/observe.seq" \
    >"$runs/$name.out" 2>"$runs/$name.console" || true
  stop_guest "$name"
}

# The simulator at full speed, like QEMU's console, for comparison.
simulated() {
  local sim_root=$runs/sim
  mkdir -p "$sim_root"
  "$sim" --root "$sim_root/tv" --link "$sim_root/tv.tty" >"$sim_root/status" 2>&1 &
  local sim_pid=$!
  for _ in $(seq 100); do [ -e "$sim_root/tv.tty" ] && break; sleep 0.05; done
  timeout 120 "$pc" --port "$sim_root/tv.tty" run "$root/examples/production.seq" >"$runs/simulator.out" 2>&1 || true
  kill -TERM "$sim_pid" 2>/dev/null || true
  wait "$sim_pid" 2>/dev/null || true
}

# Four guests and the simulator at once want a core each; on a smaller
# machine the two console set-ups take turns.
echo "== booting $(basename "$vmlinuz") four times (production and observations, console raw and default)"
simulated &
sim_job=$!
if [ "$(nproc)" -ge 5 ]; then
  production raw & observe raw & production default & observe default &
  wait $(jobs -p | grep -vx "$sim_job") || true
else
  production raw & observe raw & wait $(jobs -p | grep -vx "$sim_job") || true
  production default & observe default & wait $(jobs -p | grep -vx "$sim_job") || true
fi
wait "$sim_job" || true

# ---- checks --------------------------------------------------------------------
failures=0
pass() { echo "ok   $1"; }
fail() {
  echo "FAIL $1"
  failures=$((failures + 1))
}
# check NAME FILE TEXT: FILE must contain TEXT.
check() { if grep -qF -- "$3" "$2"; then pass "$1"; else fail "$1 (no \"$3\" in $(basename "$2"))"; fi; }
step_seconds() {  # step_seconds FILE N: the time of the N-th step line
  grep -E '^(PASS|FAIL|SKIP) ' "$1" | sed -n "${2}p" | sed -n 's/.*(\([0-9.]*\) s).*/\1/p'
}
summary_seconds() { sed -n 's/.* in \([0-9.]*\) s$/\1/p' "$1" | tail -n1; }

for console in raw default; do
  found=$([ "$console" = raw ] && echo raw || echo crlf)
  p=$runs/production-$console
  o=$runs/observe-$console
  echo "== console $console"
  check "$console: production sequence 12 of 12" "$p.out" "12 steps, 12 passed, 0 failed"
  if /usr/bin/python3 - "$p.xml" <<'PY'; then pass "$console: JUnit report"; else fail "$console: JUnit report"; fi
import sys
import xml.etree.ElementTree as ET
suite = ET.parse(sys.argv[1]).getroot().find("testsuite")
cases = suite.findall("testcase")
assert suite.get("tests") == str(len(cases)) == "12", suite.attrib
assert suite.get("failures") == "0" and suite.get("errors") == "0", suite.attrib
PY
  check "$console: the client recognised the console as $found" "$p.console" "zuzuzizezaz-pc: console $found:"
  check "$console: stop byte answered END----------" "$p.out" "END----------"
  if grep -qF "END----------" "$p.out" && grep -q '^echoed' "$p.echo"; then
    pass "$console: console cooked again after the stop: the kernel echoes a line"
  else
    fail "$console: console cooked again after the stop: $(head -c 200 "$p.echo")"
  fi
  check "$console: observations 6 of 6" "$o.out" "6 steps, 6 passed, 0 failed"
  check "$console: the client recognised the console as $found (observations)" "$o.console" "zuzuzizezaz-pc: console $found:"
  check "$console: start block" "$o.out" "KSTART (checksum 0x"
  check "$console: at+wtest=37,5 KOK with its checksum" "$o.out" "KOK (checksum 0x"
  check "$console: answer frame of length 0x0A decoded" "$o.out" "< FF 01 0A F5 55 53 41 20 4F 4B"
  check "$console: 8 KiB key transfer" "$o.out" "KEY BIN File Size = 8192"
  # In blocks of three lines, each accounted for by the TV's chunk reports.
  check "$console: the key's 257 lines went in 86 blocks" "$o.out" "in 257 lines, 86 blocks"
  check "$console: read hc2 of the key under /ciplus" "$o.out" "hc2r $hc2r"
  check "$console: SendIRKey without /dev/ir" "$o.console" "Open IR failed"
  pause=$(step_seconds "$o.out" 4)
  if /usr/bin/python3 -c "import sys; sys.exit(0 if 0.9 <= float('${pause:-0}') <= 1.5 else 1)"; then
    pass "$console: one-second pause after an answer frame: ${pause} s"
  else
    fail "$console: one-second pause after an answer frame: ${pause:-none} s (want 0.9 to 1.5)"
  fi
done

# ---- figures ---------------------------------------------------------------------
# The sequence's own time leaves out its first step, the wait for the
# start block (the guest's boot; the simulator is up before the client).
sequence_seconds() {
  /usr/bin/python3 -c "import sys; print('%.2f' % (float(sys.argv[1] or 0) - float(sys.argv[2] or 0)))" \
    "$(summary_seconds "$1")" "$(step_seconds "$1" 1)"
}
boot_raw=$(step_seconds "$runs/production-raw.out" 1)
boot_default=$(step_seconds "$runs/production-default.out" 1)
kernel_raw=$(sequence_seconds "$runs/production-raw.out")
kernel_default=$(sequence_seconds "$runs/production-default.out")
simulator=$(sequence_seconds "$runs/simulator.out")
leg_seconds=$(/usr/bin/python3 -c "import time; print('%.1f' % (time.time() - $leg_start))")
echo "== figures"
echo "kernel: $(basename "$vmlinuz"), $(basename "$busybox_deb")"
echo "boot to start block: ${boot_raw:-?} s (console raw), ${boot_default:-?} s (console default)"
/usr/bin/python3 - "${kernel_raw:-0}" "${kernel_default:-0}" "${simulator:-0}" <<'PY'
import sys
raw, default, sim = (float(x) for x in sys.argv[1:])
ratio = lambda k: "%.2f" % (k / sim) if sim > 0 else "?"
print("production sequence after the start block, unpaced line on both: real kernel %.2f s (raw), "
      "%.2f s (default); simulator %.2f s; "
      "ratio %s (raw), %s (default)" % (raw, default, sim, ratio(raw), ratio(default)))
PY
echo "installed: $installed"
echo "leg time: $leg_seconds s"
if [ "$failures" -ne 0 ]; then
  echo "real-kernel leg: $failures checks failed; logs in $runs"
  exit 1
fi
echo "real-kernel leg: passed"
