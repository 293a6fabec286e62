# The build trees of the test legs, configured in one place so that a leg
# reusing another leg's tree configures it the same way (source this file).
#
#   configure_tree host|asan
#       configures build/<name> for that leg (quietly);
#   ZZ_JOBS
#       parallel jobs (JOBS, else the number of processors).

ZZ_JOBS=${JOBS:-$(nproc)}

configure_tree() {
  local name=$1 args
  case "$name" in
    host) args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
    asan) args=(-DCMAKE_BUILD_TYPE=Debug -DZZ_SANITIZE=address,undefined) ;;
    *) echo "configure_tree: no tree '$name'" >&2; return 1 ;;
  esac
  cmake -S . -B "build/$name" -G Ninja "${args[@]}" >/dev/null
}
