# Checks of a test script: fail NAME [DETAIL...] counts a failed check and
# prints it, its details indented; finish SUBJECT ends the script, 1 when a
# check failed.
failures=0
fail() {
  echo "FAIL $1"
  shift
  printf '%s\n' "$@" | sed 's/^/    /'
  failures=$((failures + 1))
}
finish() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures checks failed"
    exit 1
  fi
  echo "$1: every check passed"
  exit 0
}
