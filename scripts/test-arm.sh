#!/usr/bin/env bash
# The ARM leg: cross-builds the library, the simulated TV and the whole test
# suite for ARM hard-float Linux (Debian's arm-linux-gnueabihf toolchain,
# GoogleTest compiled from Debian's source package) and runs the tests under
# qemu-arm, but for the long runs on the paced cable (label slow), which
# wait on the wire and run in the host leg. Then a firmware-style target build: the library alone,
# linked against an external middleware library (here the ARM build of the
# simulated TV stands in for the firmware's), installed and used by a
# consumer program under the emulator.
#
#   scripts/test-arm.sh            build dirs: build/arm, build/arm-plain, build/arm-firmware
#   ZZ_ARM_BUILD_DIR=... JOBS=...  to change them
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZZ_ARM_BUILD_DIR:-$root/build/arm}
firmware=${build}-firmware
plain=${build}-plain
source "$root/scripts/build_trees.sh"
toolchain=$root/cmake/arm-linux-gnueabihf.cmake
sysroot=/usr/arm-linux-gnueabihf

# Toolchain, emulator and GoogleTest sources, installed when missing.
"$root/scripts/install-deps.sh"

generator=()
if command -v ninja >/dev/null; then generator=(-G Ninja); fi

echo "== ARM cross build ($build)"
cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_TOOLCHAIN_FILE="$toolchain" >/dev/null
zz_build "$build"

echo "== ARM test suite under qemu-arm"
log=$build/ctest-arm.log
set +e
ctest --test-dir "$build" -j"$ZZ_TEST_JOBS" -LE slow --output-on-failure 2>&1 | tee "$log"
ctest_status=${PIPESTATUS[0]}
set -e

echo "== ARM library"
file -L "$build/libzuzuzizezaz.so"
file -L "$build/libzuzuzizezaz.so" | grep -q 'ELF 32-bit LSB shared object, ARM' ||
  { echo "libzuzuzizezaz.so is not an ARM 32-bit library"; exit 1; }
ctest --test-dir "$build" -R '^abi_exported_symbols$' -V 2>/dev/null |
  sed -n '/dynamic symbols, all allowed/,/Test *#/p' | sed -e 's/^[0-9]*: //' -e '/Test *#/d'
summary=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" || true)
echo "ARM (qemu-arm): ${summary:-no test summary}"

echo "== ARM cross build without tests ($plain)"
# The plain cross build for the TV: with tests off the tools stay out by
# themselves (no CLI11 for the target is needed).
cmake -S "$root" -B "$plain" "${generator[@]}" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DBUILD_TESTING=OFF >/dev/null
grep -q '^ZZ_BUILD_TOOLS:BOOL=OFF$' "$plain/CMakeCache.txt" ||
  { echo "a cross build without tests builds the tools"; exit 1; }

echo "== ARM firmware-style build ($firmware)"
middleware=$build/libzuzuzizezaz_sim.so
# Configured as the README's firmware line says.
cmake -S "$root" -B "$firmware" "${generator[@]}" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DZZ_OS_BACKEND=target -DZZ_MIDDLEWARE_LIBRARY="$middleware" -DBUILD_TESTING=OFF >/dev/null
zz_build "$firmware"
file -L "$firmware/libzuzuzizezaz.so"
arm-linux-gnueabihf-readelf -d "$firmware/libzuzuzizezaz.so" | grep NEEDED
arm-linux-gnueabihf-readelf -d "$firmware/libzuzuzizezaz.so" | grep -q 'NEEDED.*\[libzuzuzizezaz_sim.so\]' ||
  { echo "the firmware build does not link the external middleware"; exit 1; }
cmake -DNM=arm-linux-gnueabihf-nm -DLIBRARY="$firmware/libzuzuzizezaz.so" -DPOINTER_SIZE=4 \
  -P "$root/tests/abi/CheckExportedSymbols.cmake" | sed -n 1p
consumer=(-DPREFIX="$firmware/prefix" -DPROJECT_DIR="$root/tests/consumer/project" -DWORK_DIR="$firmware/consumer"
          -DTOOLCHAIN_FILE="$toolchain" "-DEMULATOR=qemu-arm|-L|$sysroot" -DEXTRA_LIBRARY_PATH="$build")
cmake -DMODE=install -DBUILD_DIR="$firmware" "${consumer[@]}" -P "$root/tests/consumer/RunConsumer.cmake" >/dev/null
cmake -DMODE=find_package -DGENERATOR="${generator[1]:-Unix Makefiles}" "${consumer[@]}" \
  -P "$root/tests/consumer/RunConsumer.cmake"
cmake -DMODE=pkg_config -DCXX=arm-linux-gnueabihf-g++ -DPKG_CONFIG="$(command -v pkg-config)" "${consumer[@]}" \
  -P "$root/tests/consumer/RunConsumer.cmake"
echo "ARM firmware-style build: passed"

[ "$ctest_status" -eq 0 ] || { echo "ARM test suite failed"; exit "$ctest_status"; }
