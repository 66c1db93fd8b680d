#!/usr/bin/env bash
# Sets up (packages, configure, build) and runs every test twice: a normal build and a build
# with AddressSanitizer and UndefinedBehaviorSanitizer, both with warnings as errors.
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

run_suite build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo
run_suite build-test-asan -DCMAKE_BUILD_TYPE=Debug -DGRAINPEEK_SANITIZE=ON -DGRAINPEEK_BENCH=OFF

# The libFuzzer targets, each for 20 seconds from its seed corpus (clang-14, sanitizers).
bash fuzz/run.sh 20

# The Windows build: cross-compiled with mingw-w64, every suite and a smoke test of the real
# window run under wine.
bash scripts/test-windows.sh
