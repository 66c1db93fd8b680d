# The result lines of a shell test, sourced by it after it sets checks_name:
#
#   checks_name=package-deb
#   source "$(dirname "${BASH_SOURCE[0]}")/../testing/checks.sh"
#
# check NAME COMMAND...: runs COMMAND and prints "  ok   NAME" or "  FAIL NAME", counting each.
# A test may define check_failed before sourcing this: it is called with the number of failures
# so far after each failure, and what it prints is added to the FAIL line.
# finish: prints "NAME: N passed, N failed" and ends the test, with status 0 only when none failed.
passed=0
failed=0
declare -F check_failed >/dev/null || check_failed() { :; }
check() {   # check NAME COMMAND...: one result line
  local name=$1; shift
  if "$@"; then
    echo "  ok   $name"
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "  FAIL $name$(check_failed "$failed")"
  fi
}
finish() {
  echo "$checks_name: $passed passed, $failed failed"
  [ "$failed" -eq 0 ]
  exit $?
}
