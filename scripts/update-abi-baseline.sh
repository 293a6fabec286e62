#!/usr/bin/env bash
# Rewrites the committed description of the library's binary interface
# (tests/abi/libzuzuzizezaz.abi) from the library of the host tree, after a
# deliberate change of the public interface. Review the result as a diff
# and commit it with the change; the abi_baseline test compares every later
# build with it.
#
#   scripts/update-abi-baseline.sh      builds build/host's library first
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/build_trees.sh
configure_tree host
cmake --build build/host -j"$ZZ_JOBS" --target zuzuzizezaz
/usr/bin/python3 tests/abi/abi_baseline.py update --library build/host/libzuzuzizezaz.so --source-dir "$PWD"
git --no-pager diff --stat -- tests/abi/libzuzuzizezaz.abi
