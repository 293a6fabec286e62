#!/usr/bin/env bash
# `cmake --install` of the build tree into a scratch DESTDIR, with the tree's
# own prefix (by default /usr/local): both programs in bin/ run from there on
# the libraries installed beside them (not the build tree's) and print the
# build's version, the manual pages are in share/man/man1, and the Python
# package lies in a folder the interpreter it was built for searches under
# that prefix without PYTHONPATH, and gives the same version.
#
#   install_tree.sh BUILD_DIR PYTHON HAVE_MODULE [SANITIZE]
# HAVE_MODULE 0: the tree has no Python module. SANITIZE: the sanitizers the
# tree is built with; the interpreter cannot load such an extension, so its
# folder is checked but it is not imported.
set -uo pipefail
build=$(readlink -f "$1")
python=$2
have_module=${3:-1}
sanitize=${4:-}
work=$(mktemp -d /tmp/zz-install-XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL $*"
  failures=$((failures + 1))
}

prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
version=$(sed -n 's/^#define ZZ_VERSION_TEXT "\(.*\)"$/\1/p' "$build/generated/version/zz_version.h")
project_version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[[ "$version" == "$project_version+"?* ]] || fail "version '$version' is not $project_version+COMMIT"
source_dir=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")
# Built in a git checkout, the version names one of its commits (not
# necessarily HEAD: a commit made since the build is fine).
if git -C "$source_dir" rev-parse HEAD >/dev/null 2>&1; then
  commit=${version#*+}
  commit=${commit%-dirty}
  commit=${commit##*-g}
  git -C "$source_dir" cat-file -e "$commit^{commit}" 2>/dev/null ||
    fail "version '$version' names no commit of $source_dir"
fi

if ! DESTDIR=$work cmake --install "$build" >"$work/install.log" 2>&1; then
  cat "$work/install.log"
  exit 1
fi
root=$work$prefix

for program in zuzuzizezaz-pc zuzuzizezaz-sim; do
  out=$(env -u LD_LIBRARY_PATH "$root/bin/$program" --version 2>&1)
  status=$?
  [ "$status" -eq 0 ] && [ "$out" = "$program $version" ] ||
    fail "$program --version: exit $status, '$out' (want '$program $version')"
  unresolved=$(env -u LD_LIBRARY_PATH ldd "$root/bin/$program" | grep -E 'not found|'"$build/")
  [ -z "$unresolved" ] || fail "$program loads from outside the install: $unresolved"
  [ -f "$root/share/man/man1/$program.1.gz" ] || fail "no manual page $program.1.gz"
done
# The simulator's libraries come from the installed lib folder.
# (ldd's whole output first: grep -q ends at its match, and an ldd still
# writing would then end by SIGPIPE and fail the pipeline.)
sim_libraries=$(ldd "$root/bin/zuzuzizezaz-sim")
grep -q "libzuzuzizezaz_sim.so => $root/" <<<"$sim_libraries" ||
  fail "zuzuzizezaz-sim does not load the installed libzuzuzizezaz_sim.so: $sim_libraries"
# The bash completion the program wrote, where bash-completion looks (the
# folder its pkg-config file names, under the prefix).
[ -s "$root/share/bash-completion/completions/zuzuzizezaz-pc" ] || fail "no bash completion of zuzuzizezaz-pc"
# The zsh completion, where Debian's zsh has its packages' functions.
[ -s "$root/share/zsh/vendor-completions/_zuzuzizezaz-pc" ] || fail "no zsh completion of zuzuzizezaz-pc"
# The service's template unit names the installed client.
unit=$(find "$work" -name 'zuzuzizezaz-serve@.service' -path '*/systemd/system/*')
grep -qx "ExecStart=$prefix/bin/zuzuzizezaz-pc --config /etc/zuzuzizezaz/%i.conf serve" "$unit" 2>/dev/null ||
  fail "the unit ($unit) does not start $prefix/bin/zuzuzizezaz-pc"

package=$(find "$root" -name __init__.py -path '*/zuzuzizezaz/__init__.py' -printf '%h\n')
site=${package%/zuzuzizezaz}
site_on_system=${site#"$work"}
if [ "$have_module" = 0 ]; then
  site_on_system="(no Python module in this tree)"
elif [ -z "$package" ]; then
  fail "no Python package installed"
elif ! env -u PYTHONPATH "$python" -c 'import sys; sys.exit(sys.argv[1] not in sys.path)' "$site_on_system"; then
  fail "the Python package went to $site_on_system, which $python does not search"
elif [ -z "$sanitize" ]; then
  out=$(cd "$work" && PYTHONPATH=$site "$python" -c 'import zuzuzizezaz; print(zuzuzizezaz.__file__); print(zuzuzizezaz.__version__)')
  [ "$out" = "$package/__init__.py"$'\n'"$version" ] || fail "the installed Python package says '$out'"
fi
echo "installed $version under $prefix: bin, man1, Python package in $site_on_system"
[ "$failures" -eq 0 ] || { echo "$failures failed"; exit 1; }
