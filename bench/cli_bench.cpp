// grainpeek-cli search --codec all --all over a 64 MiB file on disk, beside the parts of its
// work measured alone in the same run: reading the file (load_file with the search's room)
// and search_run on the loaded bytes (with the nibble copy made once, outside its timing).
//
// "vs_budget" is the tool's time divided by (1.5 x the search's time + the read time), all
// three measured in the same iterations: the tool reads the file once, makes the nibble copy
// in place and adds no other pass, so it is meant to stay below 1.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "cli/cli.h"
#include "search/search.h"
#include "sys/file.h"
#include "sys/memory.h"
#include "sys/png.h"

namespace {

constexpr uint32_t file_size = 64u << 20;

// A 64 MiB file of ROM-like data and a 32 x 32 opaque PNG found nowhere in it, so that every
// codec scans the whole file; written once into a temporary folder.
struct CliBenchFiles {
    BenchFolder folder;
    std::string rom, png;

    CliBenchFiles() {
        rom = folder.file("rom.z64");
        png = folder.file("needle.png");
        const std::vector<uint8_t> bytes = make_rom_like(file_size, 0x9E3779B97F4A7C15ull);
        write_file_atomic(rom.c_str(), bytes.data(), bytes.size());
        Rng rng{0x2545F4914F6CDD1Dull};
        std::vector<uint8_t> rgba(32 * 32 * 4);
        for (size_t i = 0; i < rgba.size(); i++) rgba[i] = i % 4 == 3 ? 255 : uint8_t(rng.next());
        png_save(png.c_str(), rgba.data(), 32, 32);
    }
    static double seconds_since(std::chrono::steady_clock::time_point start) {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
};

// Each iteration times the parts alone (reading, then searching the loaded bytes), then the
// tool, so that all three see the same load on the machine; the tool's time is the one
// reported.
void BM_cli_search_all_find_all(benchmark::State& state) {
    static CliBenchFiles files;
    std::vector<std::string> args = {"grainpeek-cli", "search", files.rom, files.png, "--codec", "all", "--all"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    const RgbaImage image = png_load(files.png.c_str());
    double read = 0, search = 0, tool = 0;
    int status = 0;
    QuietStderr quiet;   // the "no matches" line goes nowhere while timing
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        {
            FileBuffer file = load_file(files.rom.c_str(), true, 0);
            read += CliBenchFiles::seconds_since(start);
            SearchSource source{file.data(), file.size, search_make_nibble_copy(file.data(), file.size), nullptr, 0};
            start = std::chrono::steady_clock::now();
            SearchOutcome outcome = search_run(image, source, search_choice_all, SearchMode::find_all, nullptr);
            search += CliBenchFiles::seconds_since(start);
            benchmark::DoNotOptimize(outcome.results.data());
        }
        start = std::chrono::steady_clock::now();
        status = cli_main(int(argv.size()), argv.data());
        const double seconds = CliBenchFiles::seconds_since(start);
        tool += seconds;
        state.SetIterationTime(seconds);
    }
    if (status != cli_not_found) state.SkipWithError("the needle was found or the search failed");
    const double n = double(state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations()) * file_size);
    state.counters["read_ms"] = read / n * 1e3;
    state.counters["search_ms"] = search / n * 1e3;
    state.counters["vs_budget"] = tool / (1.5 * search + read);
}
BENCHMARK(BM_cli_search_all_find_all)->Name("cli/search_all_find_all_64m")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

}  // namespace
