#!/usr/bin/env bash
# The long soak of the real frame loop on the headless backend: FRAMES (default 100000)
# frames of seeded random input over every screen and pane, with a ROM loaded, under
# AddressSanitizer and UndefinedBehaviorSanitizer (SOAK_SANITIZE=OFF for a plain build, whose
# heap figures are malloc's own). CI runs the same test with a few thousand frames.
#
#   bash scripts/soak.sh [FRAMES] [SEED]
set -euo pipefail
cd "$(dirname "$0")/.."
frames=${1:-100000}
seed=${2:-20261222}
sanitize=${SOAK_SANITIZE:-ON}
build=${SOAK_BUILD:-build-soak-$sanitize}
cmake -S . -B "$build" -DGRAINPEEK_SANITIZE="$sanitize" -DGRAINPEEK_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target soak_test >/dev/null
ASAN_OPTIONS=allocator_may_return_null=1 GRAINPEEK_SOAK_FRAMES=$frames GRAINPEEK_SOAK_SEED=$seed \
  "$build/tests/app/soak_test"
