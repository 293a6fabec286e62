#!/usr/bin/env bash
# The inventory subcommand end to end on one database (sqlite, or postgresql
# on a fresh database of the server ZZ_PG_URL names): a vault key, imports and
# their refusals, ranges, status, list and report, the exit statuses, and no
# byte of any imported image in any output or in the SQLite files.
set -euo pipefail
pc=$(realpath "$1")
backend=$2
python=/usr/bin/python3
# The server of the ctest fixture "postgres", unless one is named by hand.
if [ -z "${ZZ_PG_URL:-}" ] && [ -n "${ZZ_PG_URL_FILE:-}" ]; then
  ZZ_PG_URL=$(head -n1 "$ZZ_PG_URL_FILE")
fi
source "$(dirname "$0")/../support/e2e_lib.sh"
e2e_work zz-inventory-cli
# A folder of another user's, for files that user cannot read (root reads
# every file: run as root, the tool runs as nobody for those checks).
other=$(mktemp -d /tmp/zz-inventory-cli-other-XXXXXX)
pgname=""
at_cleanup '[ -z "$pgname" ] || psql -q "$ZZ_PG_URL" -c "DROP DATABASE IF EXISTS $pgname" >/dev/null 2>&1 || true'
at_cleanup 'rm -rf "$other"'

case $backend in
  sqlite) db="sqlite:$work/inventory.db" ;;
  postgresql)
    if [ -z "${ZZ_PG_URL:-}" ]; then echo "ZZ_PG_URL is not set: no PostgreSQL server, skipped"; exit 77; fi
    pgname="zz_inventory_cli_$$"
    PGOPTIONS="-c client_min_messages=warning" psql -q -v ON_ERROR_STOP=1 "$ZZ_PG_URL" \
      -c "DROP DATABASE IF EXISTS $pgname" -c "CREATE DATABASE $pgname" >/dev/null
    db=$($python -c 'import sys, urllib.parse as u
p = u.urlsplit(sys.argv[1]); print(u.urlunsplit(p._replace(path="/" + sys.argv[2])))' "$ZZ_PG_URL" "$pgname")
    ;;
  *) echo "unknown backend $backend" >&2; exit 2 ;;
esac

# Runs a command, checks its exit status and keeps what it printed (in
# $work/out, $work/err and, for the scan, $work/shown).
expect() {
  local want=$1 got=0
  shift
  "$@" >"$work/out" 2>"$work/err" || got=$?
  cat "$work/out" "$work/err" >>"$work/shown"
  [ "$got" = "$want" ] || fail_now "$* exited $got, not $want: $(cat "$work/out" "$work/err")"
}
said() { grep -qF -- "$1" "$work/out" "$work/err" || fail_now "no \"$1\" in: $(cat "$work/out" "$work/err")"; }
inv() { "$pc" inventory --db "$db" --operator e2e "$@"; }

cd "$work"
expect 0 "$pc" inventory new-vault-key vault.key
[ "$(stat -c %a vault.key)" = 600 ] || fail_now "vault key mode $(stat -c %a vault.key)"
expect 1 "$pc" inventory new-vault-key vault.key
said "never overwritten"
expect 0 "$pc" inventory new-vault-key other.key

# Three images, one of them as Intel HEX, and one more for later.
mkdir keys
$python - <<'PY'
import os
images = [os.urandom(384) for _ in range(4)]
for i, image in enumerate(images[:2]):
    open(f"keys/k{i}.bin", "wb").write(image)
lines = []
for at in range(0, len(images[2]), 32):
    chunk = images[2][at:at + 32]
    record = bytes([len(chunk), at >> 8, at & 0xFF, 0]) + chunk
    lines.append(":" + record.hex().upper() + "%02X" % (-sum(record) & 0xFF))
open("keys/k2.hex", "w").write("\n".join(lines + [":00000001FF"]) + "\n")
open("more.bin", "wb").write(images[3])
open("images", "wb").write(b"".join(images))
PY
expect 0 inv --vault-key vault.key import hc2 keys --batch licensor-1
said "imported 3 hc2 images as batch"
expect 1 inv --vault-key vault.key import hc2 more.bin keys/k1.bin
said "keys/k1.bin: the image is already in the inventory"
said "nothing of it is stored"
cp vault.key loose.key && chmod 640 loose.key
expect 1 inv --vault-key loose.key import hc2 more.bin
said "group or others"
expect 1 inv --vault-key other.key import hc2 more.bin
said "wrong vault key"
expect 64 inv import hc2 more.bin
expect 66 inv --vault-key vault.key import hc2 more.bin missing.bin
said "cannot read missing.bin"
# A file of an import folder that cannot be read is input missing too,
# whether it cannot be opened (a dangling link) or may not be read; the
# rest of the folder is not stored either.
mkdir broken
head -c 384 /dev/urandom >broken/a.bin
ln -s nowhere.bin broken/gone.bin
expect 66 inv --vault-key vault.key import hc2 broken
said "cannot read broken/gone.bin"
if [ "$(id -u)" = 0 ]; then
  chown nobody: "$other"
  as_other() { setpriv --reuid=nobody --regid=nogroup --clear-groups -- "$@"; }
else
  as_other() { "$@"; }
fi
as_other bash -c 'cd "$1" && umask 077 && cat >v.key && mkdir locked && head -c 384 /dev/urandom >locked/a.bin &&
  head -c 384 /dev/urandom >locked/b.bin && chmod 000 locked/b.bin' _ "$other" <vault.key
other_db=$db
[ "$backend" = sqlite ] && other_db="sqlite:$other/inventory.db"
expect 66 as_other "$pc" inventory --db "$other_db" --vault-key "$other/v.key" import hc2 "$other/locked"
said "cannot read $other/locked/b.bin"
expect 0 as_other "$pc" inventory --db "$other_db" status --json
$python -c 'import json, sys
kinds = json.load(open(sys.argv[1]))["kinds"]
assert kinds.get("hc2", {}).get("free", 0) == (0 if sys.argv[2] == "sqlite" else 3), kinds' out "$backend" ||
  fail_now "an import with an unreadable file stored images: $(cat out)"

expect 0 inv add-macs 00:1A:2B:00:00:00 16
expect 1 inv add-macs 00:1A:2B:00:00:08 16
said "overlaps 00:1A:2B:00:00:00 + 16"
expect 1 inv add-macs FF:FF:FF:FF:FF:F0 17
said "runs past FF:FF:FF:FF:FF:FF"
expect 0 inv add-serials SN- 1 10
expect 1 inv add-serials ABCDEFGHIJKLMNOP 1 1

expect 0 inv status --json
$python -c 'import json, sys
kinds = json.load(open(sys.argv[1]))["kinds"]
assert (kinds["hc2"]["free"], kinds["mac"]["free"], kinds["serial"]["free"]) == (3, 16, 10), kinds
assert sum(n for k in kinds.values() for s, n in k.items() if s != "free") == 0, kinds' out || fail_now "status"
expect 0 inv list --state free --json
$python -c 'import json, sys
ids = json.load(open(sys.argv[1]))["identities"]
assert len(ids) == 29 and {"00:1A:2B:00:00:0F", "SN-0000000000010"} <= {i["id"] for i in ids}, len(ids)' out || fail_now "list"
expect 0 inv report --kind hc2 --json
$python -c 'import json, sys
b = json.load(open(sys.argv[1]))["batches"]
assert [(x["name"], x["count"], x["states"]["free"]) for x in b] == [("licensor-1", 3, 3)], b' out || fail_now "report"
# Since a time after everything: nothing consumed or in doubt since, the
# free images still counted.
expect 0 inv report --kind hc2 --since 2999-01-01 --json
$python -c 'import json, sys
b = json.load(open(sys.argv[1]))["batches"]
assert [(x["name"], x["states"]["free"], x["states"]["consumed"]) for x in b] == [("licensor-1", 3, 0)], b' out ||
  fail_now "report since 2999: $(cat out)"
expect 0 inv status
said "hc2"

expect 1 inv release 00:1A:2B:00:00:00 --not-stored
said "is free, not reserved or in_doubt"
expect 64 inv release 00:1A:2B:00:00:00
expect 64 inv list --state nonsense
expect 64 inv report --kind hc2 --since yesterday
expect 64 "$pc" inventory status
expect 69 "$pc" inventory --db /nonexistent/folder/inventory.db status

# No 16 bytes of any image, raw or as hex digits, in what was shown or kept.
files=(shown)
if [ "$backend" = sqlite ]; then files+=(inventory.db); [ -f inventory.db-wal ] && files+=(inventory.db-wal); fi
$python - "${files[@]}" <<'PY' || fail_now "key bytes in the clear"
import sys
data = open("images", "rb").read()
images = [data[i:i + 384] for i in range(0, len(data), 384)]
kept = b"".join(open(name, "rb").read() for name in sys.argv[1:])
for image in images:
    for at in range(len(image) - 15):
        window = image[at:at + 16]
        for form in (window, window.hex().encode(), window.hex().upper().encode()):
            if form in kept:
                sys.exit("16 bytes of an image at %d are in the clear" % at)
PY
echo "inventory CLI on $backend: ok"
