// Checking a texture pack of 20,000 names against a 64 MiB ROM (grainpeek-cli pack-check):
// the scan of the file, and the search of its regions for the pack's names.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/bench_support.h"
#include "texpack/texpack.h"
#include "texscan/texscan.h"

namespace {

struct PackFixture {
    std::vector<uint8_t> rom = make_rom_like(64u << 20, 0x7E9AC4ull);
    std::vector<FoundTexture> regions = texture_scan(rom);
    std::vector<PackName> names;
    size_t of_rom = 0;  // names that the ROM's regions give
    PackFixture() {
        for (const FoundTexture& t : regions) {
            if (names.size() == 20000) break;
            std::span<const uint8_t> palette;
            if (t.palette_offset >= 0) palette = std::span<const uint8_t>(rom).subspan(size_t(t.palette_offset));
            names.push_back(pack_name_of("BENCH", rom, t.offset, t.codec, t.width, t.height, palette));
        }
        of_rom = names.size();
        Rng rng{0xBADC0DEull};
        while (names.size() < 20000) names.push_back({"BENCH", rng.next(), 0, 2, false, 0});
    }
};

const PackFixture& fixture() {
    static const PackFixture f;
    return f;
}

// The search of the scan's regions for the 20,000 names.
void BM_PackFind64MiB(benchmark::State& state) {
    const PackFixture& f = fixture();
    size_t found = 0;
    for (auto _ : state) {
        const std::vector<PackHit> hits = pack_find(f.rom, f.regions, f.names, int(state.range(0)));
        found = size_t(std::count_if(hits.begin(), hits.end(), [](const PackHit& h) { return h.found; }));
        benchmark::DoNotOptimize(hits.data());
    }
    if (found < f.of_rom) state.SkipWithError("a name of the ROM's own textures was not found");
    state.counters["regions"] = double(f.regions.size());
    state.counters["names"] = double(f.names.size());
    state.counters["found"] = double(found);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.rom.size()));
}
BENCHMARK(BM_PackFind64MiB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// All of pack-check's work on the file: the scan, then the search.
void BM_PackCheck64MiB(benchmark::State& state) {
    const PackFixture& f = fixture();
    for (auto _ : state) {
        const std::vector<FoundTexture> regions = texture_scan(f.rom);
        benchmark::DoNotOptimize(pack_find(f.rom, regions, f.names).data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.rom.size()));
}
BENCHMARK(BM_PackCheck64MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
