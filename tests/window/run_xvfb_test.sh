#!/usr/bin/env bash
# Runs one program against its own X server and tears everything down afterwards.
#
#   run_xvfb_test.sh PROGRAM [ARGS...]
#
# - starts `Xvfb` on a free display number (chosen by the server, -displayfd), screen
#   1280x1024 at 24 bits, no window manager; waits up to 30 s for it;
# - gives the program a fresh HOME and XDG_RUNTIME_DIR in a temporary folder, NO_AT_BRIDGE=1,
#   GDK_BACKEND=x11, GSETTINGS_BACKEND=memory, no WAYLAND_DISPLAY, and runs it inside
#   `dbus-run-session`, with DISPLAY set;
# - exports GP_XVFB_TMP, the temporary folder (removed at the end), for the program's files;
# - stops the server, removes the folder, and exits with the program's status (or 77 when
#   no server could be started: Xvfb or dbus-run-session missing).
#
# Under AddressSanitizer GTK's one-time allocations at exit are not reported as leaks
# (lsan_gtk.supp beside this script is added to LSAN_OPTIONS).
#
# Reused by the application's own tests under X: register them with CTest as
#   add_test(NAME x COMMAND ${PROJECT_SOURCE_DIR}/tests/window/run_xvfb_test.sh $<TARGET_FILE:prog>)
# and give them GP_XTEST_HELPER=$<TARGET_FILE:gp_xtest_helper> in the test's ENVIRONMENT
# for what xdotool cannot do (see tests/window/xtest_helper.cpp):
#   "$GP_XTEST_HELPER" window grainpeek      id of the program's window, once it is shown
#                                             (xdotool search also finds GTK's hidden 1x1
#                                             windows, which carry the same name)
#   "$GP_XTEST_HELPER" close ID               the close button (WM_DELETE_WINDOW)
#   "$GP_XTEST_HELPER" drag-source PATH...    a real XDND drag of files, to drive with
#                                             xdotool mousedown / mousemove / mouseup, each
#                                             step once the source has said it is ready
#                                             for it (tests/testing/x_driver.h does this)
#   "$GP_XTEST_HELPER" clipboard              the clipboard text
# A screenshot of the window as raw RGB bytes: import -window ID -depth 8 rgb:FILE.
# Dialog titles of the GTK backend: "Open", "Open Files", "Save As"; message boxes are
# titled with their caption.
set -u

if [ $# -lt 1 ]; then
  echo "usage: run_xvfb_test.sh PROGRAM [ARGS...]" >&2
  exit 2
fi
for tool in Xvfb dbus-run-session; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "run_xvfb_test.sh: $tool is not installed" >&2
    exit 77
  fi
done

here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d "${TMPDIR:-/tmp}/gp-xvfb.XXXXXX")
xvfb_pid=""
cleanup() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
  fi
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

: >"$tmp/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$tmp/display" >"$tmp/xvfb.log" 2>&1 &
xvfb_pid=$!

display=""
for _ in $(seq 300); do
  display=$(tr -dc '0-9' <"$tmp/display")
  [ -n "$display" ] && break
  if ! kill -0 "$xvfb_pid" 2>/dev/null; then break; fi
  sleep 0.1
done
if [ -z "$display" ]; then
  echo "run_xvfb_test.sh: Xvfb did not start:" >&2
  cat "$tmp/xvfb.log" >&2
  exit 77
fi

mkdir -p "$tmp/home" "$tmp/run"
chmod 700 "$tmp/run"
export DISPLAY=":$display"
export HOME="$tmp/home"
export XDG_RUNTIME_DIR="$tmp/run"
export GP_XVFB_TMP="$tmp"
export NO_AT_BRIDGE=1
export GDK_BACKEND=x11
export GSETTINGS_BACKEND=memory
unset WAYLAND_DISPLAY
export LSAN_OPTIONS="suppressions=$here/lsan_gtk.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

dbus-run-session -- "$@"
status=$?
exit $status
