#!/usr/bin/env bash
# Installs the Debian packages that building, testing and the demo need.
# Runs apt-get only for what is missing; needs root (or sudo) for that.
set -euo pipefail

packages=(cmake ninja-build g++ make binutils pkg-config libgtest-dev libgmock-dev googletest
          libcli11-dev libpugixml-dev clang-14 libclang-rt-14-dev
          pybind11-dev python3-pybind11 python3-labgrid python3-pytest
          g++-arm-linux-gnueabihf qemu-user ser2net picocom python3 file)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
