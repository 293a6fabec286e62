#!/usr/bin/env bash
# The manual pages as a reader gets them: they render without a warning of
# man's formatter (man --warnings) or an error of mandoc's checker, and the
# rendered page names every option and subcommand the program's --help lists
# (so a new option without its entry fails here).
#
#   man_pages.sh MAN_DIR PC_PROGRAM SIM_PROGRAM
set -uo pipefail
man_dir=$1
pc=$2
sim=$3
failures=0
fail() {
  echo "FAIL $*"
  failures=$((failures + 1))
}

# The long options and subcommands of a --help text, one a line.
help_words() {
  sed -n -e 's/^ *\(-[a-zA-Z],\)\{0,1\}\(--[a-z][a-z-]*\).*/\2/p' \
         -e '/^Subcommands:/,/^$/s/^  \([a-z][a-z-]*\) .*/\1/p'
}

# check_page PAGE PROGRAM [SUBCOMMAND...]: PROGRAM's --help and each
# SUBCOMMAND's --help name only words the page holds.
check_page() {
  local page=$1 program=$2 rendered warnings word sub
  shift 2
  if ! mandoc -T lint -W error "$page"; then fail "mandoc finds errors in $page"; fi
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=100 man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man --warnings on $page: $warnings"
  rendered=$(LC_ALL=C.UTF-8 MANWIDTH=100 man -l "$page" 2>/dev/null | col -b)
  grep -q '^NAME' <<<"$rendered" || fail "$page renders without a NAME section"
  local words
  words=$("$program" --help | help_words)
  for sub in "$@"; do words+=$'\n'$("$program" $sub --help | help_words); done
  [ -n "$words" ] || fail "no options read from $program --help"
  while read -r word; do
    [ -z "$word" ] && continue
    grep -qE -- "(^|[^a-z-])${word}([^a-z-]|$)" <<<"$rendered" || fail "$page does not name $word"
  done <<<"$words"
  echo "checked $page: $(wc -l <<<"$words") options and subcommands"
}

check_page "$man_dir/zuzuzizezaz-pc.1" "$pc" run check serve serve-web write-key inventory records "inventory import" \
  "inventory list" "inventory report" "inventory release" "inventory reconcile" "records show" "records export"
check_page "$man_dir/zuzuzizezaz-sim.1" "$sim"
[ "$failures" -eq 0 ] || { echo "$failures failed"; exit 1; }
