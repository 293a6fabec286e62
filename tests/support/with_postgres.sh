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
#
# ZZ_PG_URL is postgresql://USER:PASSWORD@127.0.0.1:PORT/DATABASE: the role
# owns the database and logs in with scram-sha-256; it is not a superuser.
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

# Stops the server PID of folder DIR (fast shutdown, then immediate, then
# SIGKILL) and removes the folder.
stop_server() {
  local pid=$1 dir=$2 data=$2/data sig i
  for sig in INT QUIT KILL; do
    is_server "$pid" "$data" || break
    kill -s "$sig" "$pid" 2>/dev/null || break
    for ((i = 0; i < 100; i++)); do
      is_server "$pid" "$data" || break 2
      sleep 0.05
    done
  done
  case $dir in
  */zz-pg.*) rm -rf "$dir" ;;
  esac
}

# Starts a watcher that stops the server once process OWNER has ended. It
# ignores SIGINT, so a Ctrl-C on the terminal still leaves it to clean up.
start_watcher() {
  local owner=$1
  (
    trap '' INT
    trap - TERM
    tail --pid="$owner" -s 0.2 -f /dev/null
    stop_server "$pg_pid" "$pg_dir"
  ) </dev/null >/dev/null 2>&1 9>&- &
  watcher_pid=$!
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
  for _ in 1 2 3 4 5 6 7 8; do
    pg_port=$(random_port)
    as_owner "$bindir/postgres" -D "$pg_dir/data" -p "$pg_port" -k "$pg_dir" \
      -c listen_addresses=127.0.0.1 -c fsync=off -c synchronous_commit=off \
      -c full_page_writes=off -c shared_buffers=16MB \
      </dev/null >>"$pg_dir/server.log" 2>&1 9>&- &
    local launcher=$! i
    pg_pid=""
    for ((i = 0; i < 400; i++)); do
      # postmaster.pid: line 1 the pid, line 8 "ready" once it accepts.
      if [ -r "$pg_dir/data/postmaster.pid" ] &&
        [ "$(sed -n 8p "$pg_dir/data/postmaster.pid" 2>/dev/null | tr -d ' ')" = ready ]; then
        pg_pid=$(sed -n 1p "$pg_dir/data/postmaster.pid")
        break
      fi
      kill -0 "$launcher" 2>/dev/null || break
      sleep 0.025
    done
    [ -n "$pg_pid" ] && break
    if kill -0 "$launcher" 2>/dev/null; then
      cat "$pg_dir/server.log" >&2
      die "the server did not become ready in 10 s"
    fi
    grep -q 'could not bind\|could not create any TCP/IP sockets' "$pg_dir/server.log" ||
      { cat "$pg_dir/server.log" >&2; die "the server did not start"; }
  done
  [ -n "$pg_pid" ] || { cat "$pg_dir/server.log" >&2; die "no free port found"; }

  password=$(od -An -tx1 -N16 /dev/urandom | tr -d ' \n')
  if ! "$bindir/psql" -X -q -v ON_ERROR_STOP=1 -h "$pg_dir" -p "$pg_port" -U "$admin_role" -d postgres \
    >"$pg_dir/setup.log" 2>&1 <<SQL; then
CREATE ROLE $test_role LOGIN PASSWORD '$password';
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
  local state=$1 pid="" dir="" watcher=""
  [ -f "$state/server" ] || return 0
  {
    read -r pid
    read -r dir
    read -r watcher
  } <"$state/server" || true
  if [ -n "$watcher" ]; then kill "$watcher" 2>/dev/null || true; fi
  if [ -n "$pid" ] && [ -n "$dir" ]; then stop_server "$pid" "$dir"; fi
  rm -f "$state/server" "$state/url"
}

case ${1:-} in
--start)
  [ $# -eq 2 ] || die "usage: with_postgres.sh --start STATE_DIR"
  state=$2
  mkdir -p "$state"
  stop_recorded "$state"
  trap '[ -z "$pg_dir" ] || stop_server "$pg_pid" "$pg_dir"' EXIT
  start_server
  start_watcher "$PPID"
  printf '%s\n%s\n%s\n' "$pg_pid" "$pg_dir" "$watcher_pid" >"$state/server"
  (umask 077 && printf '%s\n' "$ZZ_PG_URL" >"$state/url.new")
  mv "$state/url.new" "$state/url"
  trap - EXIT
  echo "with_postgres: server $pg_pid on 127.0.0.1:$pg_port, URL in $state/url"
  ;;
--stop)
  [ $# -eq 2 ] || die "usage: with_postgres.sh --stop STATE_DIR"
  stop_recorded "$2"
  ;;
"" | -*)
  die "usage: with_postgres.sh CMD [ARGS...] | --start STATE_DIR | --stop STATE_DIR"
  ;;
*)
  cmd_pid=""
  cleanup() {
    if [ -n "$cmd_pid" ]; then kill -TERM "$cmd_pid" 2>/dev/null || true; fi
    if [ -n "$watcher_pid" ]; then kill "$watcher_pid" 2>/dev/null || true; fi
    if [ -n "$pg_dir" ]; then stop_server "$pg_pid" "$pg_dir"; fi
  }
  trap cleanup EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  start_server
  start_watcher $$
  export ZZ_PG_URL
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
