#!/usr/bin/env bash
# Formatting check: every C++ source and header of the project that git
# tracks must be unchanged by clang-format with the repository's style file
# (.clang-format). Lists the files that are not, with the first lines of
# what clang-format would change.
#
#   scripts/check-format.sh          # check
#   scripts/check-format.sh --fix    # reformat those files in place
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

format=${CLANG_FORMAT:-clang-format-14}
command -v "$format" >/dev/null || { echo "$format is missing (scripts/install-deps.sh installs it)"; exit 1; }

mapfile -t files < <(git ls-files -- '*.cpp' '*.h' '*.hpp' '*.cc')
if [ "${1:-}" = --fix ]; then
  "$format" -i --style=file "${files[@]}"
  exit 0
fi

unclean=()
for f in "${files[@]}"; do
  [ -f "$f" ] || continue
  if ! "$format" --style=file "$f" | cmp -s - "$f"; then unclean+=("$f"); fi
done
if [ ${#unclean[@]} -eq 0 ]; then
  echo "format: ${#files[@]} files clean ($("$format" --version | sed -n 's/.*version \([0-9.]*\).*/\1/p'))"
  exit 0
fi
for f in "${unclean[@]}"; do
  echo "not formatted: $f"
  { "$format" --style=file "$f" | diff -u "$f" - || true; } | sed -n '3,12p' | sed 's/^/    /'
done
echo "format: ${#unclean[@]} files differ from clang-format; scripts/check-format.sh --fix reformats them"
exit 1
