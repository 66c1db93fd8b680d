#!/usr/bin/env bash
# Builds the Windows programs with mingw-w64 (installed when missing): build-win/app/grainpeek.exe
# and build-win/cli/grainpeek-cli.exe, 64-bit, with the C and C++ runtimes linked in (no DLLs
# to ship beside them).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh windows
cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release \
  -DGRAINPEEK_GTK=OFF -DGRAINPEEK_TESTS=OFF -DGRAINPEEK_BENCH=OFF >/dev/null
cmake --build build-win -j"$(nproc)" --target grainpeek grainpeek-cli
ls -l build-win/app/grainpeek.exe build-win/cli/grainpeek-cli.exe
