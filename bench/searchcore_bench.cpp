// The whole texture search, "all (slow!)" with "find all (slow!)", over a 64 MiB file of
// ROM-like data (zero runs, repeated words, code, texture rows, random bytes), beside memchr
// over the same bytes for a byte value they do not hold.
//
// The search image is a 32x32 texture found nowhere in the file, so each of the nine codecs
// scans the whole file (ci4 twice as many bytes: each window's nibbles, expanded as it goes).
// "memchr_passes" is the time of one search divided by the time of one memchr pass
// over the file on one thread, both measured in this run (memchr as the best of five passes,
// right after the case): on all cores ("threads" 0: one per processor) the search is meant to
// stay within 2; "threads" 2 and 1 force those counts. "cpu_ms" is the CPU time of all the
// threads per search (not read on Windows): on a machine busy with other work the search
// waits for cores, and this shows its own work. "one_codec_64m" cases time each codec
// alone, on all cores ("threads" 0) and on one (1). The nibble copy is made once, outside the timing, as the program makes
// it once per file.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include "bench/bench_support.h"
#include "codec/codec.h"
#include "search/search.h"
#include "sys/file.h"
#include "sys/memory.h"

namespace {

constexpr uint32_t file_size = 64u << 20;

// The CPU time of all the process's threads so far, in seconds (0 where it is not read).
double process_cpu_seconds() {
#ifndef _WIN32
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
#else
    return 0;
#endif
}

// The file as the loader lays it out (bytes, tail, room for the nibble copy), holding
// ROM-like data. The byte 0xA7 never occurs: memchr looks for it.
struct RomLike {
    std::vector<uint8_t> buffer;
    SearchSource source;
    double memchr_seconds = 0;

    RomLike() : buffer(size_t(file_size) * 3 + file_tail_size, 0) {
        uint8_t* rom = buffer.data();
        const std::vector<uint8_t> bytes = make_rom_like(file_size, 0x9E3779B97F4A7C15ull);
        std::memcpy(rom, bytes.data(), file_size);
        for (uint32_t i = 0; i < file_size; i++)
            if (rom[i] == 0xA7) rom[i] = 0xA6;
        source.file = rom;
        source.file_size = file_size;
        source.nibble_copy = search_make_nibble_copy(rom, file_size);
        memchr_seconds = 1e9;
        for (int pass = 0; pass < 5; pass++) memchr_seconds = std::min(memchr_seconds, time_memchr());
    }

    double time_memchr() const {
        auto start = std::chrono::steady_clock::now();
        const void* hit = std::memchr(source.file, 0xA7, file_size);
        benchmark::DoNotOptimize(hit);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
};

RomLike& rom_like() {
    static RomLike rom;
    return rom;
}

// A 32x32 texture of drifting colours; with `transparent`, a quarter of its pixels are
// invisible, so the masked scanners run.
RgbaImage search_image(bool transparent) {
    RgbaImage image;
    image.width = 32;
    image.height = 32;
    image.pixels.reset(static_cast<uint8_t*>(alloc_or_die(image.byte_size())));
    Rng rng{transparent ? 77u : 78u};
    for (int k = 0; k < 32 * 32; k++) {
        uint8_t* p = image.data() + 4 * k;
        p[0] = uint8_t(rng.next());
        p[1] = uint8_t(rng.next());
        p[2] = uint8_t(rng.next());
        p[3] = transparent && rng.below(4) == 0 ? 0 : 255;
    }
    return image;
}

void BM_search_all_find_all(benchmark::State& state) {
    RomLike& rom = rom_like();
    RgbaImage image = search_image(state.range(0) != 0);
    const SearchSplit split{int(state.range(1))};
    std::atomic<float> progress{0.0f};
    double seconds = 0;
    size_t hits = 0;
    const double cpu_before = process_cpu_seconds();
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        SearchOutcome outcome =
            search_run(image, rom.source, search_choice_all, SearchMode::find_all, &progress, split);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        hits = outcome.results.size();
        benchmark::DoNotOptimize(outcome.results.data());
    }
    const double cpu = process_cpu_seconds() - cpu_before;
    // memchr again right after the case, so that both see the same load of the machine.
    double memchr_seconds = rom.memchr_seconds;
    for (int pass = 0; pass < 5; pass++) memchr_seconds = std::min(memchr_seconds, rom.time_memchr());
    state.SetBytesProcessed(int64_t(state.iterations()) * file_size);
    state.counters["memchr_passes"] = seconds / double(state.iterations()) / memchr_seconds;
    state.counters["cpu_ms"] = cpu * 1e3 / double(state.iterations());
    state.counters["threads"] = double(split.threads > 0 ? unsigned(split.threads) : std::max(1u, std::thread::hardware_concurrency()));
    state.counters["hits"] = double(hits);
}
BENCHMARK(BM_search_all_find_all)
    ->Name("searchcore/all_find_all_64m")
    ->ArgNames({"transparent", "threads"})
    ->ArgsProduct({{0, 1}, {0, 2, 1}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

// One codec at a time, to show where the time of the whole search goes.
void BM_search_one_codec(benchmark::State& state) {
    RomLike& rom = rom_like();
    int codec = int(state.range(0));
    RgbaImage image = search_image(state.range(1) != 0);
    double seconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        SearchOutcome outcome = search_run(image, rom.source, search_choice_first_codec + codec, SearchMode::find_all,
                                           nullptr, SearchSplit{int(state.range(2))});
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(outcome.results.data());
    }
    state.SetLabel(codec_catalogue[codec].name);
    state.counters["memchr_passes"] = seconds / double(state.iterations()) / rom.memchr_seconds;
}
BENCHMARK(BM_search_one_codec)
    ->Name("searchcore/one_codec_64m")
    ->ArgNames({"codec", "transparent", "threads"})
    ->ArgsProduct({benchmark::CreateDenseRange(0, codec_count - 1, 1), {0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// The worst case for the slices: 64 MiB of one byte value that an rgba32 needle with
// transparent texels matches everywhere, so that one scan goes through it from filler to
// filler and every slice's own steps through it fall elsewhere; gathering the slices then
// scans again, on one thread, where they do not meet. "threads" 0 is every core, 1 one.
void BM_search_filler(benchmark::State& state) {
    static const std::vector<uint8_t> filler(file_size, 0x80);
    RgbaImage image;
    image.width = 32;
    image.height = 32;
    image.pixels.reset(static_cast<uint8_t*>(alloc_or_die(image.byte_size())));
    for (int k = 0; k < 32 * 32; k++) {
        uint8_t* p = image.data() + 4 * k;
        p[0] = p[1] = p[2] = 0x80;
        p[3] = k % 3 == 0 ? 0 : 255;
    }
    SearchSource source;
    source.file = filler.data();
    source.file_size = file_size;
    const SearchSplit split{int(state.range(0))};
    for (auto _ : state) {
        SearchOutcome outcome =
            search_run(image, source, search_choice_first_codec + codec_rgba32, SearchMode::find_all, nullptr, split);
        benchmark::DoNotOptimize(outcome.results.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * file_size);
}
BENCHMARK(BM_search_filler)->Name("searchcore/filler_64m")->ArgName("threads")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_search_memchr(benchmark::State& state) {
    RomLike& rom = rom_like();
    for (auto _ : state) {
        const void* hit = std::memchr(rom.source.file, 0xA7, file_size);
        benchmark::DoNotOptimize(hit);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * file_size);
}
BENCHMARK(BM_search_memchr)->Name("searchcore/memchr_64m")->Unit(benchmark::kMillisecond);

}  // namespace
