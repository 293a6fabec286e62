#!/usr/bin/env bash
# Every key kind with identities of every form, through write, read and
# delete on the simulated TV: printable, binary and control bytes, an empty
# identity (an image that ends before the identity's bytes) and one whose
# first byte is zero. Each write must pass its read-back, each read show the
# identity, each removal its read-back; a read of a removed key answers "no
# key" (exit 1), never a timeout; no byte of a character identity appears in
# the client's output. Then a Widevine, Netflix and DTCP-IP image from the
# inventory goes onto a fresh TV.
#
#   e2e_keys.sh SIMULATOR CLIENT SOURCE_DIR [raw|crlf [BAUD]]
#
# Exit 0 when every check passed, 1 when one failed.
set -uo pipefail
sim=$(readlink -f "$1")
pc=$(readlink -f "$2")
src=$3
mode=${4:-raw}
baud=${5:-0}

source "$src/tests/support/e2e_lib.sh"
e2e_work zz-pc-keys

sim_options=()
[ "$mode" = crlf ] && sim_options+=(--onlcr)
pc_options=()
[ "$baud" != 0 ] && sim_options+=(--baud "$baud") && pc_options+=(--baud "$baud")
start_sim "$sim" "$work" tv "${sim_options[@]}" || exit 1
PORT=$SIM_PORT

# The images and what each reader must print for them, written by a small
# model of the readers: IMAGE.bin and IMAGE.lines (the identity lines, or
# the digits of the hexadecimal ones, that the client's output must hold)
# and IMAGE.secret (bytes of a character identity, which it must not hold).
python3 - "$work" <<'EOF'
import sys, zlib
work = sys.argv[1]
fields = {  # kind: (offset, length, form) of each identity line
    "pvr": [(0, 16, "crc")], "cip": [(72, 8, "hex"), (68, 4, "hex")],
    "hc2": [(90, 5, "hex"), (71, 5, "hex")], "dip": [(60, 5, "hex")],
    "wdv": [(76, 16, "chars")], "nfx": [(76, 16, "chars")],
}
tags = {"pvr": ["pvr"], "cip": ["ciph", "cip"], "hc2": ["hc2r", "hc2s"], "dip": ["dip"],
        "wdv": ["wdv"], "nfx": ["nfx"]}
fills = {
    "printable": lambda i: 0x21 + (i * 5) % 94,
    "binary": lambda i: 0x80 + (i * 37) % 128,
    "control": lambda i: [1, 2, 7, 8, 9, 11, 12, 0x7F, 0x1F, 0x10][i % 10],
}
for kind, lines in fields.items():
    seed = sum(kind.encode())  # no two kinds share an image
    for form in ["printable", "binary", "control", "empty", "leadingzero"]:
        if form in fills:
            image = bytearray(fills[form](i + seed) for i in range(128))
        elif form == "empty":
            image = bytearray(0x41 + i % 26 for i in range(40 if kind != "pvr" else 8))
        else:
            image = bytearray(fills["printable"](i + seed) for i in range(128))
            for offset, _, _ in lines:
                image[offset] = 0
        at = lambda i: image[i] if i < len(image) else 0
        shown, secret = [], b""
        for (offset, length, how), tag in zip(lines, tags[kind]):
            data = bytes(at(offset + i) for i in range(length))
            if how == "hex":
                shown.append(tag + " " + data.hex().upper())
            elif how == "crc":
                shown.append(tag + " %x" % zlib.crc32(data))
            else:
                text = data.split(b"\0")[0]
                # Shown as its tag and digest; an empty one as its tag.
                shown.append(tag + " sha256:" if text else tag)
                secret = text.rstrip(b" ")
        name = f"{work}/{kind}_{form}"
        open(name + ".bin", "wb").write(image)
        open(name + ".lines", "w").write("\n".join(shown) + "\n")
        open(name + ".secret", "wb").write(secret)
EOF

# expect NAME WANT_STATUS -- COMMAND...: runs the client; sets OUT.
expect() {
  local name=$1 want=$2
  shift 3
  OUT=$(timeout 60 "$pc" --port "$PORT" --console "$mode" "${pc_options[@]}" "$@" 2>&1)
  local status=$?
  if [ "$status" -ne "$want" ]; then
    echo "FAIL $name: exit $status (want $want), output:"
    echo "$OUT" | sed 's/^/    /'
    failures=$((failures + 1))
    return 1
  fi
  return 0
}

# holds NAME BASE [TEXT]: the client's output holds TEXT, or else every line
# of BASE.lines, and no byte run of the character identity of BASE.
holds() {
  local name=$1 base=$2 line
  while IFS= read -r line; do
    if [[ "$OUT" != *"$line"* ]]; then
      echo "FAIL $name: no \"$line\" in the output:"
      echo "$OUT" | sed 's/^/    /'
      failures=$((failures + 1))
      return
    fi
  done < <(if [ $# -gt 2 ]; then echo "$3"; else cat "$base.lines"; fi)
  if [ -s "$base.secret" ] && python3 - "$base.secret" "$OUT" <<'EOF'; then
import sys
secret = open(sys.argv[1], "rb").read()
out = sys.argv[2].encode("utf-8", "surrogateescape")
# Any four bytes of the identity in a row, as they are or as escapes.
runs = [secret[i:i + 4] for i in range(max(1, len(secret) - 3))]
escaped = "".join("\\x%02X" % b for b in secret).encode()
sys.exit(0 if any(r in out for r in runs if len(r) == 4) or escaped[:16] in out else 1)
EOF
    echo "FAIL $name: bytes of the identity in the output:"
    echo "$OUT" | sed 's/^/    /'
    failures=$((failures + 1))
  fi
}

count=0
for kind in pvr cip hc2 dip wdv nfx; do
  for form in printable binary control empty leadingzero; do
    base=$work/${kind}_$form
    name="$kind $form"
    expect "$name: write" 0 -- -v write-key "$kind" "$base.bin" && holds "$name: write" "$base"
    expect "$name: read" 0 -- read "$kind" && holds "$name: read" "$base"
    expect "$name: delete" 0 -- -v delete "$kind" && holds "$name: delete" "$base" "shows the key gone"
    # Gone: every reader answers, the silent ones through the probe.
    expect "$name: read after delete" 1 -- read "$kind"
    count=$((count + 1))
  done
done
echo "key kinds x identity forms: $count pairs, $failures failures"

# From the inventory onto a fresh TV: the "already provisioned" read of a
# kind whose reader prints nothing for a missing key answers "no key".
db=$work/line.db
vault=$work/vault.key
"$pc" inventory new-vault-key "$vault" >/dev/null || exit 1
for kind in dip wdv nfx; do
  mkdir -p "$work/import_$kind"
  cp "$work/${kind}_binary.bin" "$work/import_$kind/"
  "$pc" inventory --db "$db" --vault-key "$vault" import "$kind" "$work/import_$kind" --batch e2e >/dev/null ||
    { echo "FAIL import $kind"; failures=$((failures + 1)); }
done
printf 'write-key dip @inventory\nwrite-key wdv @inventory\nwrite-key nfx @inventory\n' >"$work/fresh.seq"
if expect "fresh TV from the inventory" 0 -- run "$work/fresh.seq" --db "$db" --vault-key "$vault"; then
  echo "ok   fresh TV from the inventory"
fi
consumed=$("$pc" inventory --db "$db" status --json 2>&1)
if [[ $(grep -o '"consumed": *[0-9]*' <<<"$consumed" | grep -c ': *1') -ne 3 ]]; then
  echo "FAIL inventory after the fresh TV: $consumed"
  failures=$((failures + 1))
fi
[ "$failures" -eq 0 ]
