#!/usr/bin/env bash
# zsh completion of the client, as the program writes it from its options:
# compinit must find it in $fpath and register it for the program, and the
# function must offer for partial command lines what their words take. zsh's
# compadd and _files work inside a completion widget only, so stand-ins
# collect what the function offers (the files as what it asks _files for).
#
#   completion_zsh.sh CLIENT [SCRIPT]
#
# SCRIPT, when given, is the completion file the build installs: it must be
# the one the program writes. Exit 0 when every check passed, 1 when one
# failed, 77 when zsh is not installed.
set -uo pipefail
pc=$(readlink -f "$1")
source "$(dirname "$0")/../support/e2e_lib.sh"
command -v zsh >/dev/null || { echo "SKIP: zsh is not installed"; exit 77; }
e2e_work zz-pc-completion-zsh

export HOME=$work ZZ_SYSTEM_CONFIG_DIR=$work/etc
unset XDG_CONFIG_HOME
mkdir "$work/functions"
"$pc" completion zsh >"$work/functions/_zuzuzizezaz-pc" || fail "completion zsh exits $?"
if [ $# -ge 2 ]; then
  cmp -s "$2" "$work/functions/_zuzuzizezaz-pc" || fail "the installed script is not the program's" "$(diff "$2" "$work/functions/_zuzuzizezaz-pc" | head)"
fi

cat >"$work/cases.zsh" <<'ZSH'
fpath=("$1" $fpath)
autoload -U compinit
compinit -u -d "$2/compdump"
if [[ ${_comps[zuzuzizezaz-pc]-} != _zuzuzizezaz-pc ]]; then
  print -r -- "FAIL compinit registered [${_comps[zuzuzizezaz-pc]-}] for zuzuzizezaz-pc"
  exit 1
fi
typeset -a offered
# What compadd would offer: the words that start with the one under the cursor.
compadd() {
  [[ $1 == -- ]] && shift
  local word
  for word in "$@"; do
    [[ $word == ${words[CURRENT]}* ]] && offered+=("$word")
  done
}
_files() {
  case ${1-} in
    (-/) offered+=("<folders>") ;;
    (-g) offered+=("<files $2>") ;;
    (*) offered+=("<files>") ;;
  esac
}
integer failures=0
local line want got
while IFS='|' read -r line want; do
  words=(${(s: :)line})
  [[ $line == *" " ]] && words+=("")
  CURRENT=${#words}
  offered=()
  $_comps[zuzuzizezaz-pc]
  got=${(j: :)${(ou)offered}}
  if [[ $got != $want ]]; then
    print -r -- "FAIL '$line': offered [$got], wanted [$want]"
    failures+=1
  fi
done <"$3"
exit $((failures > 0))
ZSH

cat >"$work/cases.txt" <<'CASES'
zuzuzizezaz-pc wr|write-key
zuzuzizezaz-pc re|read records
zuzuzizezaz-pc --port /dev/ttyUSB0 ru|run
zuzuzizezaz-pc -p tcp:jig:4001 -b 9600 ch|check
zuzuzizezaz-pc read |cip dip hc2 mac nfx pvr wdv
zuzuzizezaz-pc delete |cip dip hc2 nfx pvr wdv
zuzuzizezaz-pc write-key h|hc2
zuzuzizezaz-pc write-key hc2 k|<files>
zuzuzizezaz-pc logtarget |ram tty
zuzuzizezaz-pc --console c|crlf
zuzuzizezaz-pc run |<files *.seq>
zuzuzizezaz-pc run production.seq --st|--station --station-name
zuzuzizezaz-pc run production.seq --station st|<files>
zuzuzizezaz-pc run production.seq --log-dir |<folders>
zuzuzizezaz-pc run production.seq --q|--quiet
zuzuzizezaz-pc serve --station station.txt p|<files *.seq>
zuzuzizezaz-pc inventory |add-macs add-serials import list new-vault-key reconcile release report status
zuzuzizezaz-pc inventory --db x.db im|import
zuzuzizezaz-pc inventory import |cip dip hc2 nfx pvr wdv
zuzuzizezaz-pc inventory import hc2 key.hex s|<files>
zuzuzizezaz-pc inventory report --kind n|nfx
zuzuzizezaz-pc records show --la|--last
zuzuzizezaz-pc --config |<files>
zuzuzizezaz-pc --baud |
zuzuzizezaz-pc at |
zuzuzizezaz-pc comp|
zuzuzizezaz-pc --no-verify --ti|--timeout
CASES

out=$(zsh -f "$work/cases.zsh" "$work/functions" "$work" "$work/cases.txt" 2>&1) || fail "zsh completion" "$out"
[ -z "$out" ] || fail "zsh completion printed" "$out"
finish completion_zsh
