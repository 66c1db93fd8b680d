#!/usr/bin/env bash
# The benchmark program for Windows, run under wine beside the Linux one.
#
#   bash scripts/bench-windows.sh [BENCHMARK ARGUMENTS...]
#
# Debian packages Google Benchmark for the host only, so its Debian source package is fetched
# (once, into build-win-bench/benchmark-source) through an apt configuration of this
# script's own, reading Debian's archive for sources without touching the system's apt
# sources, and compiled with mingw-w64 into build-win-bench/bench/grainpeek-bench.exe. The
# same arguments (say --benchmark_filter=decode) then run the Linux build's
# build/bench/grainpeek-bench and the Windows one under wine, one after the other.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/deps.sh windows
jobs=$(nproc)
build=build-win-bench
source_dir=$PWD/$build/benchmark-source

if [ ! -f "$source_dir/CMakeLists.txt" ]; then
  apt_dir=$PWD/$build/apt
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/get"
  echo "deb-src http://deb.debian.org/debian bookworm main" >"$apt_dir/sources.list"
  apt_options=(-o Dir::Etc::SourceList="$apt_dir/sources.list" -o Dir::Etc::SourceParts=/nonexistent
    -o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache="$apt_dir/cache" -o APT::Sandbox::User=root)
  apt-get "${apt_options[@]}" update >/dev/null
  # apt checks the files against the signed index of Debian's archive; dpkg-source then
  # checks them against the .dsc (whose own signature needs the maintainers' keyring, which
  # is not needed here: its log says so).
  (cd "$apt_dir/get" && apt-get "${apt_options[@]}" source --download-only benchmark=1.7.1-1 >/dev/null)
  rm -rf "$source_dir"
  if ! dpkg-source -x "$apt_dir/get"/benchmark_1.7.1-1.dsc "$source_dir" >"$apt_dir/dpkg-source.log" 2>&1; then
    cat "$apt_dir/dpkg-source.log" >&2
    exit 1
  fi
fi

cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release \
  -DGRAINPEEK_GTK=OFF -DGRAINPEEK_TESTS=OFF -DGRAINPEEK_BENCH=ON -DGRAINPEEK_BENCHMARK_SOURCE="$source_dir" >/dev/null
cmake --build "$build" -j"$jobs" --target grainpeek-bench
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs" --target grainpeek-bench

# Wine in a prefix of its own; the benchmarks open no window.
prefix=$(mktemp -d "${TMPDIR:-/tmp}/gp-wine-bench.XXXXXX")
trap 'WINEPREFIX=$prefix wineserver -k 2>/dev/null || true; rm -rf "$prefix"' EXIT
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml=" LC_ALL=C.UTF-8
wineboot -i >/dev/null 2>&1

echo "== Linux: build/bench/grainpeek-bench"
build/bench/grainpeek-bench "$@"
echo "== Windows under wine: $build/bench/grainpeek-bench.exe"
wine "$build/bench/grainpeek-bench.exe" "$@"
