#!/usr/bin/env bash
# Builds the libFuzzer targets with clang-14 (AddressSanitizer and UndefinedBehaviorSanitizer)
# in a build folder of their own and runs each for SECONDS (default 20), starting from the
# seed corpus in fuzz/corpus/<target>/. Inputs that find new paths are kept in the build
# folder, never in the repository; an input that crashes is written to
# BUILD/findings/<target>-crash-... and the script fails.
#
#   bash fuzz/run.sh [SECONDS]
#
# Environment: FUZZ_BUILD (build folder, default build-fuzz), FUZZ_JOBS (targets run at the
# same time, default 1), FUZZ_TARGETS (names to run, default all).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
build=$(realpath -m "${FUZZ_BUILD:-build-fuzz}")  # absolute: a target may change its working folder
jobs=${FUZZ_JOBS:-1}
targets=(${FUZZ_TARGETS:-png_import file_decode search_kernels search_run convert cli mio0_decode yay0_decode yaz0_decode})

CC=clang-14 CXX=clang++-14 cmake -S fuzz -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${targets[@]/%/_fuzz}" >/dev/null

# Inputs are written as files on every run: keep them in memory when possible.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi
mkdir -p "$build/findings" "$build/logs"

max_len() {
    case $1 in
        file_decode) echo 1024 ;;
        search_kernels | search_run) echo 4096 ;;
        cli) echo 512 ;;
        *) echo 16384 ;;
    esac
}

run_target() {
    local t=$1
    mkdir -p "$build/corpus/$t"
    "$build/${t}_fuzz" "$build/corpus/$t" "$PWD/fuzz/corpus/$t" \
        -max_total_time="$seconds" -max_len="$(max_len "$t")" -timeout=20 -rss_limit_mb=2560 \
        -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$build/findings/$t-" \
        >"$build/logs/$t.log" 2>&1
}

pids=()
failed=0
for t in "${targets[@]}"; do
    run_target "$t" &
    pids+=("$!:$t")
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do sleep 0.2; done
done
for entry in "${pids[@]}"; do
    pid=${entry%%:*}
    t=${entry#*:}
    if wait "$pid"; then result=ok; else result=FAILED; failed=1; fi
    execs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$build/logs/$t.log" | grep -o '[0-9]*$' || echo "?")
    echo "fuzz $t: $result, $execs executions in ${seconds}s (log $build/logs/$t.log)"
    if [ "$result" = FAILED ]; then tail -n 40 "$build/logs/$t.log"; fi
done
exit $failed
