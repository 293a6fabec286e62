#!/usr/bin/env bash
# Rewrites the golden journal of the factory catalogue
# (tests/golden/factory_catalogue.txt) from what the simulated TV does now,
# in the host tree, and shows how it changed. Run it after a deliberate
# change of the catalogue and review the diff before committing it.
#
#   scripts/regen-golden.sh
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/build_trees.sh
configure_tree host
cmake --build build/host -j"$ZZ_JOBS" --target zz_golden_tests >/dev/null
ZZ_REGENERATE_GOLDEN=1 build/host/tests/catalogue/zz_golden_tests --gtest_brief=1
git --no-pager diff --stat -- tests/golden/factory_catalogue.txt
