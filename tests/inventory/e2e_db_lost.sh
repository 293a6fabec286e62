#!/usr/bin/env bash
# The database lost in the middle of an inventory or records subcommand:
# the command has opened the inventory and waits for a statement's answer
# (another session holds every table it reads or writes) when its
# PostgreSQL server, one of this test's own, stops. Each exits 75,
# "database unavailable", as run and serve do, never 1, which says that
# the inventory refused the change.
#
#   e2e_db_lost.sh PC
set -uo pipefail
pc=$(realpath "$1")
here=$(dirname "$(realpath "$0")")
with_postgres=$here/../support/with_postgres.sh
source "$here/../support/e2e_lib.sh"
command -v psql >/dev/null || {
  echo "no psql: skipped"
  exit 77
}

e2e_work zz-db-lost
server=$work/server
at_cleanup '"$with_postgres" --stop "$server" >/dev/null 2>&1'
"$with_postgres" --start "$server" >/dev/null || fail_now "no PostgreSQL server"
DB=$(head -n1 "$server/url")
cd "$work" || exit 1
"$pc" inventory --db "$DB" add-macs 00:1A:2B:00:00:00 4 >/dev/null || fail_now "add-macs"
"$pc" inventory --db "$DB" add-serials SN 1 4 >/dev/null || fail_now "add-serials"

readonly tables="identities, batches, mac_ranges, audit, tv_records"

# Whether another session's statement waits for a lock.
statement_waits() {
  [ "$(psql -X -At "$DB" -c "SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock'" \
    2>/dev/null)" = 1 ]
}

# lost NAME ARGS...: zuzuzizezaz-pc ARGS, its statement held back by a lock
# until the server has gone, must exit 75 and say so on standard error.
lost() {
  local name=$1 line pid
  shift
  coproc LOCKER { psql -q -X "$DB" 2>/dev/null; }
  printf 'BEGIN;\nLOCK TABLE %s IN ACCESS EXCLUSIVE MODE;\n\\echo locked\n' "$tables" >&"${LOCKER[1]}"
  read -r -t 10 -u "${LOCKER[0]}" line
  if [ "$line" != locked ]; then
    fail "$name: no lock on the inventory"
    return
  fi
  "$pc" "$@" >"$name.out" 2>&1 &
  pid=$!
  local before=$failures
  if ! until_true 20 statement_waits; then
    fail "$name: its statement never waited for the lock: $(tail -n 5 "$name.out")"
  fi
  "$with_postgres" --down "$server" >/dev/null
  wait_exit "$name" "$pid" 75 "$name.out"
  # The lock's session ends at the end of its input.
  local locker=$LOCKER_PID
  eval "exec ${LOCKER[1]}>&-"
  wait "$locker" 2>/dev/null
  "$with_postgres" --up "$server" >/dev/null || fail_now "the server did not come back"
  if ! grep -q '^zuzuzizezaz-pc: .' "$name.out"; then
    fail "$name: no word on what broke off: $(cat "$name.out")"
  elif [ "$failures" -eq "$before" ]; then
    echo "ok   $name: 75, $(head -n 1 "$name.out")"
  fi
}

lost inventory_status inventory --db "$DB" status
lost inventory_list inventory --db "$DB" list --state free
lost inventory_report inventory --db "$DB" report --kind hc2
lost inventory_add_macs inventory --db "$DB" add-macs 00:1A:2B:00:01:00 4
lost inventory_add_serials inventory --db "$DB" add-serials SX 1 4
lost inventory_release inventory --db "$DB" release 00:1A:2B:00:00:00 --not-stored
lost records_show records --db "$DB" show --last 1
lost records_export records --db "$DB" export --json
lost records_measurements records --db "$DB" measurements v

# The server back, every command works again on the same inventory.
out=$("$pc" inventory --db "$DB" status 2>&1) || fail "status after the server came back: $out"

finish "the database lost under a subcommand"
