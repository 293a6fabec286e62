# Shared by the end-to-end scripts that wait on what a client prints:
# fail counts a failure of the current $scenario, until_true polls.
failures=0
fail() {
  echo "FAIL $scenario: $*"
  failures=$((failures + 1))
}

# until_true SECONDS COMMAND...: runs COMMAND every 20 ms until it succeeds.
until_true() {
  local limit=$(($1 * 50)) i
  shift
  for ((i = 0; i < limit; i++)); do
    "$@" && return 0
    sleep 0.02
  done
  return 1
}
# has FILE-PATTERN REGEX: the first file matching the pattern holds REGEX.
has() { local files=($1); grep -qE -- "$2" "${files[0]}" 2>/dev/null; }
