#!/bin/sh
# Runs a Windows program of the cross build under wine (its CMAKE_CROSSCOMPILING_EMULATOR).
# Listing a test program's tests (--gtest_list_tests) is tried again when it fails: a busy
# machine now and then sees wine fail to start a program. Test runs are never repeated.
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
exec wine "$@"
