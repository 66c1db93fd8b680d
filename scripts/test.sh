#!/usr/bin/env bash
# Sets up (packages, configure, build) and runs every test twice: a release build with
# Debian's flags (scripts/debian-flags.sh) and a build with AddressSanitizer and
# UndefinedBehaviorSanitizer, both with warnings as errors; makes the .deb of the release
# build, checks it, installs it on a fresh Debian 12 in a scratch root and removes it again;
# runs the fuzz targets; then the Windows build, its zip and its smoke test under wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
jobs=$(nproc)

run_suite() {
  local dir=$1; shift
  echo "== $dir"
  cmake -S . -B "$dir" -DGRAINPEEK_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
  ctest --test-dir "$dir" --output-on-failure -j"$jobs"
}

# The build the .deb is made of: Debian's flags, its hardening in full.
source scripts/debian-flags.sh
run_suite build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo "${debian_flags[@]}"

# The .deb of that build (scripts/package.sh), on a fresh Debian 12 made by debootstrap.
echo "== Debian package"
PACKAGE_LINUX_BUILD=build-test bash scripts/package.sh deb
bash tests/package/fresh_install.sh dist/grainpeek_*.deb

run_suite build-test-asan -DCMAKE_BUILD_TYPE=Debug -DGRAINPEEK_SANITIZE=ON -DGRAINPEEK_BENCH=OFF

# The libFuzzer targets, each for 20 seconds from its seed corpus (clang-14, sanitizers).
bash fuzz/run.sh 20

# The Windows build: cross-compiled with mingw-w64, every suite, the zip and a smoke test of
# the real window run under wine.
bash scripts/test-windows.sh
