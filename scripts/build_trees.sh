# The build trees of the test legs, configured in one place so that a leg
# reusing another leg's tree configures it the same way (source this file).
#
#   configure_tree host|asan
#       configures build/<name> for that leg (quietly);
#   build_tree host|asan [TARGET...]
#       configures and builds build/<name> (every target, or the named
#       ones); nothing when scripts/test.sh has built the whole tree
#       already in this run (ZZ_RUN_ID, see tree_built);
#   zz_build DIR [CMAKE --build ARGUMENTS...]
#       builds a configured tree with ZZ_JOBS jobs at a lower priority
#       (nice ZZ_BUILD_NICE, default 10), so that tests running beside a
#       build (another leg's, on a small machine) keep the processors they
#       wait on;
#   ZZ_JOBS
#       parallel build jobs (JOBS, else the number of processors);
#   ZZ_TEST_JOBS
#       parallel ctest jobs: twice the build jobs, from 4 to 16, as most
#       tests wait on a cable or a timer rather than compute.

ZZ_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
ZZ_JOBS=${JOBS:-$(nproc)}
if [ -z "${ZZ_TEST_JOBS:-}" ]; then
  ZZ_TEST_JOBS=$((2 * ZZ_JOBS))
  if [ "$ZZ_TEST_JOBS" -lt 4 ]; then ZZ_TEST_JOBS=4; fi
  if [ "$ZZ_TEST_JOBS" -gt 16 ]; then ZZ_TEST_JOBS=16; fi
fi

configure_tree() {
  local name=$1 args
  case "$name" in
    host) args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
    asan) args=(-DCMAKE_BUILD_TYPE=Debug -DZZ_SANITIZE=address,undefined -DZZ_BUILD_BENCHMARKS=OFF) ;;
    *) echo "configure_tree: no tree '$name'" >&2; return 1 ;;
  esac
  cmake -S "$ZZ_ROOT" -B "$ZZ_ROOT/build/$name" -G Ninja "${args[@]}" >/dev/null
}

# tree_built NAME: true when this run of scripts/test.sh has built the
# whole of build/NAME (its stamp holds the run's id).
tree_built() {
  [ -n "${ZZ_RUN_ID:-}" ] && [ "$(cat "$ZZ_ROOT/build/$1/.zz-built" 2>/dev/null)" = "$ZZ_RUN_ID" ]
}

zz_build() {
  local dir=$1
  shift
  nice -n "${ZZ_BUILD_NICE:-10}" cmake --build "$dir" -j"$ZZ_JOBS" "$@"
}

build_tree() {
  local name=$1
  shift
  tree_built "$name" && return 0
  configure_tree "$name" || return 1
  local targets=()
  if [ $# -gt 0 ]; then targets=(--target "$@"); fi
  zz_build "$ZZ_ROOT/build/$name" "${targets[@]}" || return 1
  if [ $# -eq 0 ] && [ -n "${ZZ_RUN_ID:-}" ]; then echo "$ZZ_RUN_ID" >"$ZZ_ROOT/build/$name/.zz-built"; fi
}
