#!/usr/bin/env bash
# Bash completion of the client, as the program writes it from its options:
# partial command lines given to the completion function as bash gives them
# (COMP_WORDS, COMP_CWORD), and the words it offers.
#
#   completion.sh CLIENT [SCRIPT]
#
# SCRIPT, when given, is the completion file the build installs: it must be
# the one the program writes. Exit 0 when every check passed, 1 when one
# failed.
set -uo pipefail
pc=$(readlink -f "$1")
source "$(dirname "$0")/../support/e2e_lib.sh"
e2e_work zz-pc-completion

# No configuration of the machine takes part in writing it.
export HOME=$work ZZ_SYSTEM_CONFIG_DIR=$work/etc
unset XDG_CONFIG_HOME
mkdir "$work/generated"
"$pc" completion bash >"$work/generated/zuzuzizezaz-pc.bash" || fail "completion bash exits $?"
if [ $# -ge 2 ]; then
  cmp -s "$2" "$work/generated/zuzuzizezaz-pc.bash" || fail "the installed script is not the program's" "$(diff "$2" "$work/generated/zuzuzizezaz-pc.bash" | head)"
fi
# shellcheck disable=SC1091
source "$work/generated/zuzuzizezaz-pc.bash"
complete -p zuzuzizezaz-pc >/dev/null 2>&1 || fail "no completion registered for zuzuzizezaz-pc"

mkdir "$work/files"
cd "$work/files" || exit 1
mkdir -p seqs logs
touch production.seq provisioning.seq station.txt key.hex seqs/other.seq

# offered LINE: the words the completion offers for LINE (the cursor at its
# end; a trailing space starts a new word), sorted, on one line.
offered() {
  local line=$1
  read -r -a COMP_WORDS <<<"$line"
  [[ $line == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE=$line
  COMP_POINT=${#line}
  COMPREPLY=()
  _zuzuzizezaz_pc zuzuzizezaz-pc "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort | tr '\n' ' ' | sed 's/ $//'
}

while IFS='|' read -r line want; do
  got=$(offered "$line")
  [ "$got" = "$want" ] || fail "'$line': offered [$got], wanted [$want]"
done <<'CASES'
zuzuzizezaz-pc wr|write-key
zuzuzizezaz-pc re|read records
zuzuzizezaz-pc --port /dev/ttyUSB0 ru|run
zuzuzizezaz-pc -p tcp:jig:4001 -b 9600 ch|check
zuzuzizezaz-pc read |cip dip hc2 mac nfx pvr wdv
zuzuzizezaz-pc delete |cip dip hc2 nfx pvr wdv
zuzuzizezaz-pc write-key h|hc2
zuzuzizezaz-pc write-key hc2 k|key.hex
zuzuzizezaz-pc logtarget |ram tty
zuzuzizezaz-pc --console c|crlf
zuzuzizezaz-pc run |logs production.seq provisioning.seq seqs
zuzuzizezaz-pc run seqs/|seqs/other.seq
zuzuzizezaz-pc run pro|production.seq provisioning.seq
zuzuzizezaz-pc run production.seq --st|--station --station-name
zuzuzizezaz-pc run production.seq --station st|station.txt
zuzuzizezaz-pc run production.seq --log-dir |logs seqs
zuzuzizezaz-pc run production.seq --ju|--junit
zuzuzizezaz-pc run production.seq --q|--quiet
zuzuzizezaz-pc serve --station station.txt p|production.seq provisioning.seq
zuzuzizezaz-pc inventory |add-macs add-serials import list new-vault-key reconcile release report status
zuzuzizezaz-pc inventory --db x.db im|import
zuzuzizezaz-pc inventory import |cip dip hc2 nfx pvr wdv
zuzuzizezaz-pc inventory import hc2 k|key.hex
zuzuzizezaz-pc inventory import hc2 key.hex s|seqs station.txt
zuzuzizezaz-pc inventory report --kind n|nfx
zuzuzizezaz-pc records show --j|--json
zuzuzizezaz-pc records show --la|--last
zuzuzizezaz-pc --config |key.hex logs production.seq provisioning.seq seqs station.txt
zuzuzizezaz-pc --baud |
zuzuzizezaz-pc at |
zuzuzizezaz-pc comp|
zuzuzizezaz-pc --no-verify --ti|--timeout
CASES

finish completion
