#!/usr/bin/env bash
# Where the client's settings come from: the system's file, the user's file,
# --config files, the environment and the command line, in every
# combination, each port named by where it was given; the winner is the one
# the client tries to open. The same for a subcommand's option in a file's
# section, and --help naming each default's source. The machine's own /etc
# and home are never read: the system folder and HOME point into the test's
# folder.
#
#   e2e_config.sh CLIENT
#
# Exit 0 when every check passed, 1 when one failed.
set -uo pipefail
pc=$(readlink -f "$1")
source "$(dirname "$0")/../support/e2e_lib.sh"
e2e_work zz-pc-config

# Nothing of the caller's environment takes part.
for variable in $(env | sed -n 's/^\(ZZ_[A-Z_]*\)=.*/\1/p'); do unset "$variable"; done
unset XDG_CONFIG_HOME
export HOME=$work/home ZZ_SYSTEM_CONFIG_DIR=$work/etc
system=$ZZ_SYSTEM_CONFIG_DIR/pc.conf
user=$HOME/.config/zuzuzizezaz/pc.conf
mkdir -p "$(dirname "$user")" "$ZZ_SYSTEM_CONFIG_DIR"
cd "$work" || exit 1

# ran COMMAND...: runs it, its output in out and its exit status in status.
ran() {
  out=$("$@" 2>&1 </dev/null)
  status=$?
}

# expect NAME WANT COMMAND...: the command (a port no one has) must fail to
# open the port WANT, or say that --port is required when WANT is "none".
expect() {
  local name=$1 want=$2
  shift 2
  ran "$@"
  if [ "$want" = none ]; then
    [ "$status" = 64 ] && grep -q -- '--port is required' <<<"$out" || fail "$name: wanted no port" "$out"
  else
    [ "$status" = 69 ] && grep -qx "zuzuzizezaz-pc: cannot open $work/$want: No such file or directory" <<<"$out" ||
      fail "$name: wanted $want (exit 69), got exit $status" "$out"
  fi
}

# Every subset of the five sources, by the bits of a number: the last
# present in this order wins.
sources=(system user config environment command)
for ((set = 0; set < 32; set++)); do
  rm -f "$system" "$user" given.conf
  args=()
  environment=()
  want=none
  name=""
  for ((i = 0; i < 5; i++)); do
    ((set & (1 << i))) || continue
    source=${sources[$i]}
    name+="$source "
    want=$source
    case $source in
      system) echo "port = \"$work/system\"" >"$system" ;;
      user) echo "port = \"$work/user\"" >"$user" ;;
      config)
        echo "port = \"$work/config\"" >given.conf
        args+=(--config given.conf)
        ;;
      environment) environment=("ZZ_PORT=$work/environment") ;;
      command) args+=(-p "$work/command") ;;
    esac
  done
  expect "${name:-nothing}" "$want" env "${environment[@]}" "$pc" "${args[@]}" at 1,2
done

rm -f "$system" "$user" given.conf
# XDG_CONFIG_HOME names the user's folder in place of ~/.config; a
# relative one is ignored.
mkdir -p xdg/zuzuzizezaz
echo "port = \"$work/fromxdg\"" >xdg/zuzuzizezaz/pc.conf
echo "port = \"$work/user\"" >"$user"
expect "XDG_CONFIG_HOME" fromxdg env XDG_CONFIG_HOME="$work/xdg" "$pc" at 1,2
expect "relative XDG_CONFIG_HOME" user env XDG_CONFIG_HOME=xdg "$pc" at 1,2
rm -f "$user"
# Two --config files: the later wins; an empty variable counts as unset;
# the command line's --port after the subcommand still wins.
echo "port = \"$work/first\"" >first.conf
echo "port = \"$work/second\"" >second.conf
expect "two --config" second "$pc" --config first.conf at 1,2 --config second.conf
expect "empty ZZ_PORT" first env ZZ_PORT= "$pc" --config first.conf at 1,2
expect "--port after the subcommand" command env ZZ_PORT="$work/environment" "$pc" at 1,2 -p "$work/command"

# A subcommand's option in the file's section, against the environment and
# the command line: run refuses a log folder it cannot make, naming it.
printf 'at 1,2\n' >one.seq
log_dir() {
  local name=$1 want=$2
  shift 2
  ran "$@"
  grep -qx "zuzuzizezaz-pc: cannot make the log directory /nonexistent/$want: No such file or directory" <<<"$out" ||
    fail "$name: wanted the log folder $want" "$out"
}
printf '[run]\nlog-dir = "/nonexistent/file"\n' >"$system"
log_dir "[run] section" file "$pc" -p /dev/null run one.seq
log_dir "ZZ_LOG_DIR over the section" environment env ZZ_LOG_DIR=/nonexistent/environment "$pc" -p /dev/null run one.seq
log_dir "--log-dir over ZZ_LOG_DIR" command env ZZ_LOG_DIR=/nonexistent/environment "$pc" -p /dev/null run one.seq \
  --log-dir /nonexistent/command

# Files that cannot be taken are usage errors before anything is opened.
refused() {
  local name=$1 pattern=$2
  shift 2
  ran "$@"
  [ "$status" = 64 ] && grep -q -- "$pattern" <<<"$out" || fail "$name: wanted exit 64 and '$pattern', got $status" "$out"
}
rm -f "$system"
refused "missing --config" "missing.conf" "$pc" --config missing.conf -p "$work/command" at 1,2
printf 'prot = "/dev/ttyUSB0"\n' >typo.conf
refused "a setting no option takes" "a setting no option takes: prot" "$pc" --config typo.conf -p "$work/command" at 1,2
printf '[run]\nport = "/dev/ttyUSB0"\n' >section.conf
refused "a global option in a command's section" "a setting no option takes: run.port" "$pc" --config section.conf \
  -p "$work/command" at 1,2
printf 'baud = 12\n' >slow.conf
refused "a file's value is checked as the option's" "unsupported baud rate" "$pc" --config slow.conf \
  -p "$work/command" at 1,2

# --help says where each default comes from and which files it reads.
printf 'baud = 57600\ntimeout = 4\n' >"$system"
help=$(env ZZ_TIMEOUT=7 "$pc" --help)
for line in "Baud rate, 8N1 \[default from $system: 57600\]" "Seconds to wait for an answer \[default from ZZ_TIMEOUT: 7\]" \
  "--ack-timeout FLOAT:POSITIVE=3 (Env:ZZ_ACK_TIMEOUT)" "^  $system\$" "^  $user (none)\$"; do
  grep -q -- "$line" <<<"$help" || fail "--help: no line like '$line'" "$help"
done
grep -q "Seconds to wait for an acknowledge \[default" <<<"$help" && fail "--help: a source for a default no one set" "$help"

finish configuration
