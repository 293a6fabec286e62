#!/usr/bin/env bash
# Installs the Debian packages that building, testing and the demo need.
# Runs apt-get only for what is missing (needs root, or sudo for that) and
# says in one line what it installs; apt's own output goes to a log that is
# shown only when the installation fails. scripts/test.sh runs it once for
# all its legs and sets ZZ_DEPS_INSTALLED=1, which makes it return at once.
set -euo pipefail
if [ "${ZZ_DEPS_INSTALLED:-}" = 1 ]; then exit 0; fi

packages=(cmake ninja-build g++ make binutils pkg-config libgtest-dev libgmock-dev googletest
          libcli11-dev libpugixml-dev clang-14 libclang-rt-14-dev clang-format-14
          pybind11-dev python3-pybind11 python3-labgrid python3-pytest python3-hypothesis
          g++-arm-linux-gnueabihf qemu-user ser2net picocom python3 file abigail-tools postgresql iproute2
          libsqlite3-dev libpq-dev libsodium-dev nlohmann-json3-dev libxml2-utils pandoc mandoc man-db bsdextrautils dpkg-dev
          libcpp-httplib-dev chromium chromium-driver python3-selenium)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
log=$(mktemp /tmp/zuzuzizezaz-install-deps-XXXXXX.log)
echo "Installing Debian packages: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
if ! { $SUDO apt-get update &&
       DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y "${missing[@]}"; } \
     >"$log" 2>&1; then
  cat "$log"
  echo "install-deps: apt-get failed (log above, kept in $log)" >&2
  exit 1
fi
rm -f "$log"
