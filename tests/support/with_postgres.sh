#!/usr/bin/env bash
# A private PostgreSQL server for tests: a throw-away cluster in a temporary
# folder, listening only on 127.0.0.1 (on a free port) and on a socket in that
# folder, with a test role whose random password is known only to this run.
#
#   with_postgres.sh CMD [ARGS...]
#       starts a server, runs CMD with ZZ_PG_URL set, stops the server and
#       removes its folder whatever happens (CMD fails, the script gets
#       SIGINT or SIGTERM: CMD gets SIGTERM too), and exits with CMD's
#       status (128 + signal when the script itself was stopped by one).
#   with_postgres.sh --start STATE_DIR
#       starts a server and leaves it running: writes STATE_DIR/url (the URL,
#       mode 0600) and STATE_DIR/server (what --stop needs), then exits 0.
#       A server left behind by an earlier --start on the same STATE_DIR is
#       stopped first. The server lives until --stop, or until the process
#       that ran --start (for ctest: ctest itself) has ended.
#   with_postgres.sh --stop STATE_DIR
#       stops that server, removes its folder and the two files. Nothing to
#       stop is not an error.
#   with_postgres.sh --restart STATE_DIR
#       stops the server and starts it again on the same data, port and URL
#       (for tests of clients that lose their server in the middle of a run).
#       Under CMD, ZZ_PG_STATE_DIR names the state folder of CMD's server.
#   with_postgres.sh --down STATE_DIR / --up STATE_DIR
#       the two halves of --restart: the server stays away between them.
#
# ZZ_PG_URL is postgresql://USER:PASSWORD@127.0.0.1:PORT/DATABASE: the role
# owns the database, may create more (CREATEDB) and logs in with
# scram-sha-256; it is not a superuser.
# The cluster's superuser has no password and is reachable only through the
# socket, whose folder only the server's owner can enter.
#
# Root runs the server as the user postgres (runuser); anyone else runs it as
# themselves. ZZ_PG_BINDIR names the folder of initdb and postgres; otherwise
# the newest /usr/lib/postgresql/*/bin, else initdb on the PATH. TMPDIR says
# where the cluster's folder goes. If this script is killed outright
# (SIGKILL), a watcher it started stops the server within a second. Many runs
# at the same time do not collide: each has its own folder and port.
set -euo pipefail

readonly test_role=zz_test
readonly test_db=zz_test
readonly admin_role=zz_admin

die() {
  echo "with_postgres: $*" >&2
  exit 1
}

find_bindir() {
  if [ -n "${ZZ_PG_BINDIR:-}" ]; then
    [ -x "$ZZ_PG_BINDIR/initdb" ] || die "no initdb in ZZ_PG_BINDIR=$ZZ_PG_BINDIR"
    echo "$ZZ_PG_BINDIR"
    return
  fi
  local d
  d=$(find /usr/lib/postgresql -mindepth 2 -maxdepth 2 -name bin 2>/dev/null | sort -V | tail -n 1)
  if [ -n "$d" ] && [ -x "$d/initdb" ] && [ -x "$d/postgres" ]; then
    echo "$d"
    return
  fi
  d=$(command -v initdb) || die "PostgreSQL not found (Debian package postgresql; scripts/install-deps.sh)"
  dirname "$(readlink -f "$d")"
}

# Runs a server-side program as the cluster's owner, from inside the
# cluster's folder (the owner may not be allowed into the caller's).
as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    (cd "$pg_dir" && exec runuser -u postgres -- "$@")
  else
    (cd "$pg_dir" && exec "$@")
  fi
}

# True when PID is still the postmaster of data folder $2 (a pid can be
# reused once the server is gone).
is_server() {
  local pid=$1 data=$2 cmdline
  [ -n "$pid" ] && [ -r "/proc/$pid/cmdline" ] || return 1
  cmdline=$({ tr '\0' ' ' <"/proc/$pid/cmdline"; } 2>/dev/null) || return 1
  [[ $cmdline == *" -D $data "* ]]
}

# Stops the server PID of data folder DATA: fast shutdown, then immediate,
# then SIGKILL.
stop_pid() {
  local pid=$1 data=$2 sig i
  for sig in INT QUIT KILL; do
    is_server "$pid" "$data" || return 0
    kill -s "$sig" "$pid" 2>/dev/null || return 0
    for ((i = 0; i < 100; i++)); do
      is_server "$pid" "$data" || return 0
      sleep 0.05
    done
  done
}

# Stops the server PID of folder DIR and removes the folder.
stop_server() {
  local pid=$1 dir=$2
  stop_pid "$pid" "$dir/data"
  case $dir in
  */zz-pg.*) rm -rf "$dir" ;;
  esac
}

# STATE_DIR/server: the server's pid, its folder, the watcher's pid; read
# afresh each time, since --restart changes the pid.
read_state() {
  state_pid="" state_dir="" state_watcher=""
  [ -f "$1/server" ] || return 1
  {
    read -r state_pid
    read -r state_dir
    read -r state_watcher
  } <"$1/server" || true
  [ -n "$state_pid" ] && [ -n "$state_dir" ]
}

write_state() {
  printf '%s\n%s\n%s\n' "$pg_pid" "$pg_dir" "$watcher_pid" >"$1/server.new"
  mv "$1/server.new" "$1/server"
}

# Stops the server STATE_DIR records, whatever its pid is by now.
stop_state_server() {
  if read_state "$1"; then stop_server "$state_pid" "$state_dir"; fi
}

# Starts a watcher that stops the server of STATE_DIR once process OWNER has
# ended. It ignores SIGINT, so a Ctrl-C on the terminal still leaves it to
# clean up.
start_watcher() {
  local owner=$1 state=$2
  (
    trap '' INT
    trap - TERM
    tail --pid="$owner" -s 0.2 -f /dev/null
    stop_state_server "$state"
  ) </dev/null >/dev/null 2>&1 9>&- &
  watcher_pid=$!
}

# Starts postgres on pg_dir's data and pg_port and waits until it accepts
# connections: sets pg_pid. Returns 2 when the port was taken, 1 when it
# failed otherwise (its log shown).
launch_server() {
  local bindir=$1 launcher i
  as_owner "$bindir/postgres" -D "$pg_dir/data" -p "$pg_port" -k "$pg_dir" \
    -c listen_addresses=127.0.0.1 -c fsync=off -c synchronous_commit=off \
    -c full_page_writes=off -c shared_buffers=16MB \
    </dev/null >"$pg_dir/server.log" 2>&1 9>&- &
  launcher=$!
  pg_pid=""
  for ((i = 0; i < 400; i++)); do
    # postmaster.pid: line 1 the pid, line 8 "ready" once it accepts.
    if [ -r "$pg_dir/data/postmaster.pid" ] &&
      [ "$(sed -n 8p "$pg_dir/data/postmaster.pid" 2>/dev/null | tr -d ' ')" = ready ]; then
      pg_pid=$(sed -n 1p "$pg_dir/data/postmaster.pid")
      return 0
    fi
    kill -0 "$launcher" 2>/dev/null || break
    sleep 0.025
  done
  if kill -0 "$launcher" 2>/dev/null; then
    cat "$pg_dir/server.log" >&2
    echo "with_postgres: the server did not become ready in 10 s" >&2
    return 1
  fi
  grep -q 'could not bind\|could not create any TCP/IP sockets' "$pg_dir/server.log" && return 2
  cat "$pg_dir/server.log" >&2
  return 1
}

# Stops the server of STATE_DIR; its folder, port and URL stay for --up.
down_recorded() {
  read_state "$1" || die "no server recorded in $1"
  stop_pid "$state_pid" "$state_dir/data"
}

# Starts the server of STATE_DIR again on the same folder and port.
up_recorded() {
  local state=$1 url rest
  read_state "$state" || die "no server recorded in $state"
  url=$(cat "$state/url")
  rest=${url##*@127.0.0.1:}
  pg_port=${rest%%/*}
  pg_dir=$state_dir
  watcher_pid=$state_watcher
  launch_server "$(find_bindir)" || die "the server did not start again on port $pg_port"
  write_state "$state"
}

restart_recorded() {
  down_recorded "$1"
  up_recorded "$1"
}

random_port() {
  echo $((20000 + ((RANDOM << 15) | RANDOM) % 40000))
}

# Creates the cluster in a new folder and starts its server: sets pg_dir,
# pg_pid, pg_port and ZZ_PG_URL.
start_server() {
  local bindir password
  bindir=$(find_bindir)
  pg_dir=$(mktemp -d "${TMPDIR:-/tmp}/zz-pg.XXXXXX")
  chmod 700 "$pg_dir"
  if [ "$(id -u)" -eq 0 ]; then
    id postgres >/dev/null 2>&1 || die "no user postgres to run the server as"
    chown postgres: "$pg_dir"
  fi
  if ! as_owner "$bindir/initdb" -D "$pg_dir/data" -U "$admin_role" -E UTF8 --locale=C \
    --auth-local=trust --auth-host=scram-sha-256 --no-sync >"$pg_dir/initdb.log" 2>&1; then
    cat "$pg_dir/initdb.log" >&2
    die "initdb failed"
  fi

  # Another run may take the port between the choice and the bind: then
  # the server stops at once, and the next attempt takes another port.
  local status
  for _ in 1 2 3 4 5 6 7 8; do
    pg_port=$(random_port)
    status=0
    launch_server "$bindir" || status=$?
    [ "$status" -eq 0 ] && break
    [ "$status" -eq 2 ] || die "the server did not start"
  done
  [ "$status" -eq 0 ] || die "no free port found"

  password=$(od -An -tx1 -N16 /dev/urandom | tr -d ' \n')
  if ! "$bindir/psql" -X -q -v ON_ERROR_STOP=1 -h "$pg_dir" -p "$pg_port" -U "$admin_role" -d postgres \
    >"$pg_dir/setup.log" 2>&1 <<SQL; then
CREATE ROLE $test_role LOGIN CREATEDB PASSWORD '$password';
CREATE DATABASE $test_db OWNER $test_role;
SQL
    cat "$pg_dir/setup.log" >&2
    die "could not create the test role and database"
  fi
  ZZ_PG_URL="postgresql://$test_role:$password@127.0.0.1:$pg_port/$test_db"
}

pg_dir=""
pg_pid=""
pg_port=""
watcher_pid=""

# --stop, and the cleanup of a --start that failed or found a server left
# behind.
stop_recorded() {
  local state=$1
  if read_state "$state"; then
    if [ -n "$state_watcher" ]; then kill "$state_watcher" 2>/dev/null || true; fi
    stop_server "$state_pid" "$state_dir"
  fi
  rm -f "$state/server" "$state/url"
}

# Writes STATE_DIR/url (mode 0600) and STATE_DIR/server.
record() {
  local state=$1
  (umask 077 && printf '%s\n' "$ZZ_PG_URL" >"$state/url.new")
  mv "$state/url.new" "$state/url"
  write_state "$state"
}

case ${1:-} in
--start)
  [ $# -eq 2 ] || die "usage: with_postgres.sh --start STATE_DIR"
  state=$2
  mkdir -p "$state"
  stop_recorded "$state"
  trap '[ -z "$pg_dir" ] || stop_server "$pg_pid" "$pg_dir"' EXIT
  start_server
  record "$state"
  start_watcher "$PPID" "$state"
  write_state "$state"
  trap - EXIT
  echo "with_postgres: server $pg_pid on 127.0.0.1:$pg_port, URL in $state/url"
  ;;
--stop)
  [ $# -eq 2 ] || die "usage: with_postgres.sh --stop STATE_DIR"
  stop_recorded "$2"
  ;;
--restart)
  [ $# -eq 2 ] || die "usage: with_postgres.sh --restart STATE_DIR"
  restart_recorded "$2"
  ;;
--down | --up)
  [ $# -eq 2 ] || die "usage: with_postgres.sh $1 STATE_DIR"
  if [ "$1" = --down ]; then down_recorded "$2"; else up_recorded "$2"; fi
  ;;
"" | -*)
  die "usage: with_postgres.sh CMD [ARGS...] | --start|--stop|--restart|--down|--up STATE_DIR"
  ;;
*)
  cmd_pid=""
  cleanup() {
    if [ -n "$cmd_pid" ]; then kill -TERM "$cmd_pid" 2>/dev/null || true; fi
    if [ -n "$watcher_pid" ]; then kill "$watcher_pid" 2>/dev/null || true; fi
    if [ -n "$pg_dir" ]; then
      stop_state_server "$pg_dir/state"
      stop_server "$pg_pid" "$pg_dir"
    fi
  }
  trap cleanup EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  start_server
  ZZ_PG_STATE_DIR=$pg_dir/state
  mkdir "$ZZ_PG_STATE_DIR"
  record "$ZZ_PG_STATE_DIR"
  start_watcher $$ "$ZZ_PG_STATE_DIR"
  write_state "$ZZ_PG_STATE_DIR"
  export ZZ_PG_URL ZZ_PG_STATE_DIR
  # CMD runs in the background so that a signal to this script is handled at
  # once; env gives it back the SIGINT and SIGQUIT a background job ignores.
  env --default-signal=INT,QUIT "$@" 9>&- &
  cmd_pid=$!
  status=0
  wait "$cmd_pid" || status=$?
  cmd_pid=""
  exit "$status"
  ;;
esac
