#!/usr/bin/env bash
# Sets up (packages, configure, build) and runs grainpeek with the given arguments.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"
if [ -x build/app/grainpeek ]; then
  exec build/app/grainpeek "$@"
fi
exec build/cli/grainpeek-cli "$@"
