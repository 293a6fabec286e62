#!/usr/bin/env bash
# Installs the Debian packages that building, testing and the demo need.
# Runs apt-get only for what is missing (needs root, or sudo for that) and
# says in one line what it installs; apt's own output goes to a log that is
# shown only when the installation fails. scripts/test.sh runs it once for
# all its legs and sets ZZ_DEPS_INSTALLED=1, which makes it return at once.
#
#   scripts/install-deps.sh [PURPOSE...]    (default: all of them)
#
#   build   the host tree: the library, the simulated TV, the client, the
#           Python module and their unit tests (what scripts/demo.sh needs)
#   test    the rest of the test suite: port servers, PostgreSQL, the web
#           page's browser, labgrid, the manual pages, the package checks,
#           the sanitizers' and the formatter's compilers
#   cross   the ARM legs: the cross compiler and qemu
set -euo pipefail
if [ "${ZZ_DEPS_INSTALLED:-}" = 1 ]; then exit 0; fi

build=(cmake ninja-build g++ make binutils pkg-config libgtest-dev libgmock-dev googletest
       libcli11-dev libpugixml-dev pybind11-dev python3-pybind11 python3
       libsqlite3-dev libpq-dev libsodium-dev nlohmann-json3-dev libcpp-httplib-dev bash-completion
       librapidcheck-dev)
test=(clang-14 libclang-rt-14-dev clang-format-14 python3-labgrid python3-pytest python3-hypothesis
      ser2net picocom file abigail-tools postgresql iproute2
      libxml2-utils pandoc mandoc man-db bsdextrautils dpkg-dev lintian
      chromium chromium-driver python3-selenium systemd python3-jsonschema zsh)
cross=(g++-arm-linux-gnueabihf qemu-user)
purposes=("$@")
[ ${#purposes[@]} -gt 0 ] || purposes=(build test cross)
packages=()
for purpose in "${purposes[@]}"; do
  case "$purpose" in
    build) packages+=("${build[@]}") ;;
    test) packages+=("${test[@]}") ;;
    cross) packages+=("${cross[@]}") ;;
    *) echo "install-deps: no purpose '$purpose' (build, test or cross)" >&2; exit 64 ;;
  esac
done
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
