#!/usr/bin/env bash
# The lab's install path: the Debian package CPack builds from this tree,
# installed with dpkg as on a fresh lab PC, then used from outside the tree:
# both programs' --version, the manual page through man, the Python module
# from Debian's interpreter without PYTHONPATH, and a short session of the
# installed client against the installed simulated TV and the demo's
# production sequence on a second one; lintian finds nothing, the binaries
# are stripped with their symbols in the -dbgsym package, the examples and
# the Python metadata are there. Then it is purged, after an import as root:
# nothing of it is left. The package is removed at the end whatever
# happened.
#
#   deb_package.sh BUILD_DIR SOURCE_DIR HAVE_MODULE   (HAVE_MODULE 0: the tree has no Python module)
#
# Needs root (it installs into /usr) and dpkg: exit 77 (skipped) otherwise.
set -uo pipefail
build=$(readlink -f "$1")
src=$(readlink -f "$2")
have_module=${3:-1}
name=zuzuzizezaz-tools
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: installing the package with dpkg -i needs root"
  exit 77
fi
for tool in dpkg dpkg-deb cpack man; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
# One run at a time on this machine (another tree's suite may run too).
exec {lock}>/tmp/zz-deb-package.lock
flock -w 280 "$lock" || { echo "another run holds /tmp/zz-deb-package.lock"; exit 1; }
if dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q "install ok installed"; then
  echo "skipped: $name is installed on this machine already; it is not this test's to remove"
  exit 77
fi

work=$(mktemp -d /tmp/zz-deb-XXXXXX)
installed=0
source "$src/scripts/sim_lib.sh"
cleanup() {
  local status=$?
  stop_sims
  if [ "$installed" = 1 ]; then
    dpkg -r "$name" >"$work/remove.log" 2>&1 || { echo "FAIL dpkg -r $name:"; cat "$work/remove.log"; status=1; }
    # It has no configuration files: purging leaves no record of it either.
    dpkg --purge "$name" >>"$work/remove.log" 2>&1 || true
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
failures=0
fail() {
  echo "FAIL $*"
  failures=$((failures + 1))
}

# The package of the tree as built (its build step finds the tree up to date).
if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  exit 1
fi
deb=$(ls "$work"/package/*.deb)
dbgsym=$(ls "$work"/package/*-dbgsym_*.ddeb)
echo "package: $(basename "$deb") $(basename "$dbgsym")"
# The version is the build's, in a form dpkg orders by the commits so far.
want_version=$(sed -n 's/^#define ZZ_VERSION_PACKAGE "\(.*\)"$/\1/p' "$build/generated/version/zz_version.h")
[ "$(dpkg-deb -f "$deb" Version)" = "$want_version" ] && [[ "$want_version" =~ ^[0-9.]+\+git[0-9]+\. ]] ||
  fail "version $(dpkg-deb -f "$deb" Version), want $want_version"
dpkg --compare-versions "$want_version" gt "${want_version%%+git*}+git$(( $(git -C "$src" rev-list --count HEAD 2>/dev/null || echo 1) - 1 )).0" ||
  fail "$want_version does not come after the commit before"
[ "$(dpkg-deb -f "$deb" Suggests)" = "python3-labgrid, ser2net" ] || fail "Suggests: $(dpkg-deb -f "$deb" Suggests)"
if command -v lintian >/dev/null; then
  tags=$(lintian --tag-display-limit 0 "$deb" "$dbgsym" 2>&1 | grep -E '^[EWIXP]: ')
  [ -z "$tags" ] || fail "lintian: $tags"
fi
# Every ELF file stripped, its symbols under its build id in the -dbgsym package.
mkdir -p "$work/unpacked"
dpkg-deb -x "$deb" "$work/unpacked"
debug=$(dpkg-deb -c "$dbgsym")
while IFS= read -r elf; do
  readelf -S "$elf" | grep -q '\.debug_info' && fail "$(basename "$elf") is not stripped"
  id=$(readelf -n "$elf" | sed -n 's/.*Build ID: \([0-9a-f]*\)/\1/p')
  grep -q "usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug" <<<"$debug" || fail "no debug symbols of $(basename "$elf")"
done < <(find "$work/unpacked" -type f -exec sh -c 'head -c 4 "$1" | grep -q ELF' _ {} \; -print)
dpkg-deb -f "$deb" Package Version Depends | sed 's/^/    /'
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libstdc++6 $([ "$have_module" = 0 ] || echo python3); do
  [[ "$depends" == *"$lib"* ]] || fail "Depends lacks $lib: $depends"
done
contents=$(dpkg-deb -c "$deb")
if grep -qE '\.h$|\.pc$|cmake/' <<<"$contents"; then fail "the package holds development files"; fi

if ! dpkg -i "$deb" >"$work/install.log" 2>&1; then
  installed=1
  cat "$work/install.log"
  exit 1
fi
installed=1
version=$(sed -n 's/^#define ZZ_VERSION_TEXT "\(.*\)"$/\1/p' "$build/generated/version/zz_version.h")

cd "$work" || exit 1
export PATH=/usr/sbin:/usr/bin:/sbin:/bin
unset PYTHONPATH LD_LIBRARY_PATH
for program in zuzuzizezaz-pc zuzuzizezaz-sim; do
  [ "$(command -v $program)" = "/usr/bin/$program" ] || fail "$program is not /usr/bin/$program"
  out=$($program --version 2>&1) || fail "$program --version exited $?"
  [ "$out" = "$program $version" ] || fail "$program --version: '$out' (want '$program $version')"
done
page=$(MANWIDTH=80 man zuzuzizezaz-pc 2>&1 | col -b)
grep -q 'zuzuzizezaz-pc - test PC client' <<<"$page" && grep -q 'EXIT STATUS' <<<"$page" ||
  fail "man zuzuzizezaz-pc: $(head -3 <<<"$page")"
if [ "$have_module" != 0 ]; then
  out=$(/usr/bin/python3 -c "import zuzuzizezaz; print(zuzuzizezaz.__version__); print(zuzuzizezaz.__file__)" 2>&1)
  [[ "$out" == "$version"$'\n'/usr/lib/* ]] || fail "the installed Python module says '$out'"
  out=$(/usr/bin/python3 -c 'import importlib.metadata as m; print(m.version("zuzuzizezaz"))' 2>&1)
  [ "$out" = "${version//-/.}" ] || fail "importlib.metadata.version says '$out', want ${version//-/.}"
fi
doc=/usr/share/doc/$name
for file in copyright changelog.gz examples/production.seq examples/provisioning.seq examples/station.txt \
  examples/hc2_sample.hex examples/labgrid/local.yaml; do
  [ -s "$doc/$file" ] || fail "no $doc/$file"
done
# bash-completion finds the client's completion by the command's name.
completions=$(pkg-config --variable=completionsdir bash-completion 2>/dev/null || echo /usr/share/bash-completion/completions)
[ -s "$completions/zuzuzizezaz-pc" ] || fail "no $completions/zuzuzizezaz-pc"
if [ -f /usr/share/bash-completion/bash_completion ]; then
  out=$(bash -c 'source /usr/share/bash-completion/bash_completion; __load_completion zuzuzizezaz-pc; complete -p zuzuzizezaz-pc' 2>&1)
  [ "$out" = "complete -F _zuzuzizezaz_pc zuzuzizezaz-pc" ] || fail "bash-completion does not load it: $out"
fi
# zsh's compinit finds the client's completion in its packages' folder, in its $fpath.
[ -s /usr/share/zsh/vendor-completions/_zuzuzizezaz-pc ] || fail "no /usr/share/zsh/vendor-completions/_zuzuzizezaz-pc"
if command -v zsh >/dev/null; then
  out=$(HOME=$work zsh -f -c 'autoload -U compinit; compinit -u -d "$HOME/zcompdump"; print -r -- ${_comps[zuzuzizezaz-pc]-}' 2>&1)
  [ "$out" = "_zuzuzizezaz-pc" ] || fail "zsh's compinit does not load it: $out"
fi
# The station's template unit where systemd looks, verified as installed.
unit=$(pkg-config --variable=systemdsystemunitdir systemd 2>/dev/null || echo /lib/systemd/system)/zuzuzizezaz-serve@.service
[ -s "$unit" ] || fail "no $unit"
if command -v systemd-analyze >/dev/null; then
  cp "$unit" "$work/zuzuzizezaz-serve@line1.service"
  out=$(systemd-analyze verify "$work/zuzuzizezaz-serve@line1.service" 2>&1) && [ -z "$out" ] ||
    fail "systemd-analyze verify $unit: $out"
fi
[ "$(man -w zuzuzizezaz-pc)" = /usr/share/man/man1/zuzuzizezaz-pc.1.gz ] || fail "man -w: $(man -w zuzuzizezaz-pc)"
ldd /usr/bin/zuzuzizezaz-sim | grep -q "libzuzuzizezaz_sim.so => /usr/bin/../lib/$name/" ||
  fail "zuzuzizezaz-sim does not load its private libraries: $(ldd /usr/bin/zuzuzizezaz-sim)"

# The demo on the installed programs: a simulated TV and a few commands.
start_sim /usr/bin/zuzuzizezaz-sim "$work" tv --journal "$work/journal.txt" || exit 1
run() {
  local want=$1 text=$2 out
  shift 2
  out=$(zuzuzizezaz-pc --port "$SIM_LINK" "$@" 2>&1)
  [ $? -eq "$want" ] && [[ "$out" == *"$text"* ]] || fail "zuzuzizezaz-pc $*: '$out'"
}
run 0 "KOK (checksum" at 37,5
run 0 "M mode enable" factory 03 00 00
run 0 "OK" write-key hc2 "$doc/examples/hc2_sample.hex"
run 0 "hc2r 7E11223344" read hc2
grep -q '^CMD_Handle' "$work/journal.txt" || fail "the simulated TV's journal has no CMD_Handle"
# And the demo's production sequence on a second TV, as scripts/demo.sh runs it.
start_sim /usr/bin/zuzuzizezaz-sim "$work" tv2 --baud 115200 || exit 1
out=$(zuzuzizezaz-pc -q --port "$SIM_LINK" --baud 115200 run "$doc/examples/production.seq" 2>&1)
status=$?
summary=$(grep -E '^production: [0-9]+ steps, [0-9]+ passed, 0 failed' <<<"$out")
[ "$status" -eq 0 ] && [ -n "$summary" ] || fail "run production.seq: exit $status: $out"
echo "${summary:-production.seq failed}"
stop_sims

# Purged after an import as root: nothing of the package is left, and the
# module no longer imports.
[ "$have_module" = 0 ] || /usr/bin/python3 -c "import zuzuzizezaz, zuzuzizezaz.labgrid" 2>/dev/null
files=$(dpkg -L "$name")
if dpkg --purge "$name" >"$work/purge.log" 2>&1; then
  installed=0
else
  fail "dpkg --purge: $(cat "$work/purge.log")"
fi
while IFS= read -r path; do
  [ -e "$path" ] || [ -L "$path" ] || continue
  # A folder other packages hold too stays.
  [ -d "$path" ] && dpkg -S "$path" >/dev/null 2>&1 && continue
  fail "left behind: $path $(ls -A "$path" 2>/dev/null | head -3)"
done <<<"$files"
dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q . && fail "dpkg still knows $name: $(dpkg-query -W -f='${Status}' "$name")"
if [ "$have_module" != 0 ] && (cd / && /usr/bin/python3 -c "import zuzuzizezaz" 2>/dev/null); then
  fail "import zuzuzizezaz still succeeds after the purge"
fi
echo "installed $name $version: programs, man page, Python module and a session on the simulated TV; purged clean"
[ "$failures" -eq 0 ] || { echo "$failures failed"; exit 1; }
