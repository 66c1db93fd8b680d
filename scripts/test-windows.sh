#!/usr/bin/env bash
# The Windows build, tested here: installs mingw-w64 and wine when missing, cross-compiles
# grainpeek.exe, grainpeek-cli.exe and the tests for 64-bit Windows (build-win-test), runs the
# whole test suite under wine against its own X server (Xvfb) and a fresh wine prefix, makes
# the Windows zip of that build and checks it (scripts/package.sh zip), then runs the smoke
# test of the real window (tests/window/win32_smoke.sh) on the programs unpacked from the zip.
#
# The smoke test compares the window with the headless frame drawn by the Linux build's
# gp_headless_frame, and grainpeek-cli.exe with the Linux grainpeek-cli: those of build-test
# (scripts/test.sh makes it) when it has them, else they are built on their own in
# build-win-host.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh windows
jobs=$(nproc)
build=build-win-test

tmp=$(mktemp -d "${TMPDIR:-/tmp}/gp-wine.XXXXXX")
xvfb_pid=""
cleanup() {
  WINEPREFIX=$tmp/prefix wineserver -k 2>/dev/null || true
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$tmp"
}
trap cleanup EXIT

# An X server without a window manager, and a wine prefix of our own whose X11 driver draws
# the window frames itself (no window manager to wait for). Wine's .NET and HTML engines
# stay off: nothing is fetched.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$tmp/display" >"$tmp/xvfb.log" 2>&1 &
xvfb_pid=$!
display=""
for _ in $(seq 300); do
  display=$(tr -dc '0-9' <"$tmp/display")
  [ -n "$display" ] && break
  sleep 0.1
done
if [ -z "$display" ]; then
  echo "test-windows.sh: Xvfb did not start" >&2
  cat "$tmp/xvfb.log" >&2
  exit 1
fi
export DISPLAY=:$display
export WINEPREFIX=$tmp/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="
# Wine turns arguments and file names into UTF-16 through the locale's character set.
export LC_ALL=C.UTF-8
echo "== wine prefix"
mkdir -p "$WINEPREFIX"
wineserver -p   # one server for every wine program of the run, until the end
wineboot -i >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1

echo "== $build (mingw-w64, x86_64)"
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DGRAINPEEK_WERROR=ON -DGRAINPEEK_GTK=OFF -DGRAINPEEK_BENCH=OFF >/dev/null
cmake --build "$build" -j"$jobs"
# One hidden window keeps wine's desktop up for the whole run: without it every test program
# that opens a window waits at its end for the desktop to close (7 to 20 s each).
wine "$build/tests/window/gp_win32_probe.exe" hold >/dev/null 2>&1 &
ctest --test-dir "$build" --output-on-failure -j"$jobs"

echo "== Windows zip"
PACKAGE_WINDOWS_BUILD=$build bash scripts/package.sh zip
zip=$(realpath dist/grainpeek-*-windows-x86_64.zip)
mkdir -p "$tmp/zip"
(cd "$tmp/zip" && cmake -E tar xf "$zip")

echo "== win32 smoke test"
host=build-test
if [ ! -x "$host/tests/window/gp_headless_frame" ] || [ ! -x "$host/cli/grainpeek-cli" ]; then
  host=build-win-host
  cmake -S . -B "$host" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGRAINPEEK_BENCH=OFF >/dev/null
  cmake --build "$host" -j"$jobs" --target gp_headless_frame grainpeek-cli
fi
bash tests/window/win32_smoke.sh "$build" "$host" "$tmp"/zip/grainpeek-*-windows-x86_64
