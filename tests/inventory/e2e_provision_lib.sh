# Shell helpers for the provisioning scripts that run stations of simulated
# TVs against one inventory (source this file after scripts/sim_lib.sh).
#
#   provision_db BACKEND WORK
#       sets DB to a fresh inventory: sqlite, a file in WORK; postgresql, a
#       database of its own on the server ZZ_PG_URL (or the file
#       ZZ_PG_URL_FILE) names, dropped by provision_cleanup. Exits 77 when
#       there is no server.
#   provision_images COUNT DIR
#       writes COUNT random HDCP 2 images of 1024 bytes into DIR.
#   provision_station SIMULATOR WORK STATION COUNT [SIMULATOR OPTIONS...]
#       starts COUNT simulated TVs named STATION-tvNN, each with a journal,
#       writes their station file WORK/STATION.txt and adds them to
#       WORK/tvs.txt (STATION NAME ROOT JOURNAL a line, for e2e_identities.py).
#       WORK is made when it is not there.
#   provision_cleanup
#       stops the simulated TVs and drops the PostgreSQL database.

PROVISION_PGNAME=""

provision_db() {
  local backend=$1 work=$2
  if [ -z "${ZZ_PG_URL:-}" ] && [ -n "${ZZ_PG_URL_FILE:-}" ]; then
    ZZ_PG_URL=$(head -n1 "$ZZ_PG_URL_FILE")
  fi
  case $backend in
    sqlite) DB="sqlite:$work/inventory.db" ;;
    postgresql)
      if [ -z "${ZZ_PG_URL:-}" ]; then echo "ZZ_PG_URL is not set: no PostgreSQL server, skipped"; exit 77; fi
      PROVISION_PGNAME="zz_provision_$$"
      PGOPTIONS="-c client_min_messages=warning" psql -q -v ON_ERROR_STOP=1 "$ZZ_PG_URL" \
        -c "DROP DATABASE IF EXISTS $PROVISION_PGNAME" -c "CREATE DATABASE $PROVISION_PGNAME" >/dev/null
      DB=$(/usr/bin/python3 -c 'import sys, urllib.parse as u
p = u.urlsplit(sys.argv[1]); print(u.urlunsplit(p._replace(path="/" + sys.argv[2])))' "$ZZ_PG_URL" "$PROVISION_PGNAME")
      ;;
    *) echo "unknown backend $backend" >&2; exit 2 ;;
  esac
}

provision_images() {
  mkdir -p "$2"
  /usr/bin/python3 -c 'import os, sys
for i in range(int(sys.argv[1])):
    open(os.path.join(sys.argv[2], "hc2-%04d.bin" % i), "wb").write(os.urandom(1024))' "$1" "$2"
}

provision_station() {
  local simulator=$1 work=$2 station=$3 count=$4 i name
  shift 4
  mkdir -p "$work"
  : >"$work/$station.txt"
  for ((i = 1; i <= count; i++)); do
    name=$(printf '%s-tv%02d' "$station" "$i")
    start_sim "$simulator" "$work" "$name" --journal "$work/$name.journal" "$@"
    echo "$name $SIM_LINK" >>"$work/$station.txt"
    echo "$station $name $work/$name $work/$name.journal" >>"$work/tvs.txt"
  done
}

provision_cleanup() {
  stop_sims
  if [ -n "$PROVISION_PGNAME" ]; then
    psql -q "$ZZ_PG_URL" -c "DROP DATABASE IF EXISTS $PROVISION_PGNAME" >/dev/null 2>&1 || true
  fi
}
