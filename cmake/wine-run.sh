#!/bin/sh
# Runs a Windows program of the cross build under wine (its CMAKE_CROSSCOMPILING_EMULATOR).
#
# A busy machine now and then sees wine fail to start a program at all: it ends at once,
# with a failure status and none of the program's output. Such a start is tried again, up to
# three times, with a note on standard error. A program that did start (a GoogleTest program
# prints "Running main() from" first) is never run again: its status and output are the
# test's. Listing a program's tests (--gtest_list_tests) is tried again when it fails.
case " $* " in
  *" --gtest_list_tests "*)
    for attempt in 1 2 3; do
      if listing=$(wine "$@"); then
        printf '%s\n' "$listing"
        exit 0
      fi
      echo "wine-run.sh: listing the tests of $1 failed (attempt $attempt)" >&2
      sleep 2
    done
    exit 1
    ;;
esac
output=$(mktemp "${TMPDIR:-/tmp}/wine-run.XXXXXX") || exit 1
trap 'rm -f "$output"' EXIT
for attempt in 1 2 3; do
  wine "$@" >"$output" 2>&1
  status=$?
  if [ "$status" -eq 0 ] || grep -q "Running main() from" "$output" || [ "$attempt" -eq 3 ]; then
    cat "$output"
    exit "$status"
  fi
  echo "wine-run.sh: $1 did not start (status $status, attempt $attempt):" >&2
  sed 's/^/  /' "$output" >&2
  sleep 2
done
