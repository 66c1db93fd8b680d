// The block encoders on data of every kind, against the previous encoder
// (previous_block_encode.h), in one run.
//
// block_encoders/FORMAT/DATA/PARSE: one row per format, kind of data and parse. The timed
// loop runs rom/'s block_encode on one thread (bytes_per_second: MB/s of input, the mean);
// for the table "MBps", "all_cores_MBps" and "prev_MBps" are the best of three runs of it, of
// it on all cores and of the previous encoder, taken in turn in the same run, "size" and
// "prev_size" their blocks' sizes in bytes, and "size_vs_prev" the one over the other. A row
// fails when the block does not decode to its input, differs on all cores, or is larger than
// the previous encoder's. The goals: the optimal parse at least 30 MB/s and the greedy parse
// at least 80 MB/s on every kind.
//
// The kinds of data: "rom_code" (sausage64's code, 144 KiB), "rom_textures" (the 16-bit
// background of krom_VIScrollingBGDMA16BPP, 256 KiB), "atlas" (a 512x256 rgba16 atlas of
// 32x32 tiles cut from the ROMs' textures), "x86_code" (256 KiB of this program's own code),
// "runs" (256 KiB of one byte), "pattern16" (a 16-byte pattern repeated, 256 KiB),
// "sparse" (runs of 1 to 200 zeros, each followed by one other byte, as in padded code or a
// texture's clear areas: the case that made the previous encoder slowest), "short_runs"
// (runs of 17 to 20 zeros each followed by a 1 or a 2: the slowest case found for the new
// one), "random" (256 KiB of pseudo-random bytes). The kinds made from the ROMs are left out,
// saying so, when ../shared/roms is not beside the checkout; x86_code when this program
// cannot read its own file.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/previous_block_encode.h"
#include "rom/rom.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

Bytes slice(const Bytes& from, size_t at, size_t size) {
    if (from.size() < at + size) return {};
    return Bytes(from.begin() + long(at), from.begin() + long(at + size));
}

// A 512x256 rgba16 atlas of 32x32 tiles, taken in turn from the ROMs' textures: the 640x240
// 16-bit and 32-bit backgrounds (the 32-bit one converted to rgba16) and sausage64's sprites
// (taken as 32 texels wide). Empty when a ROM is missing.
Bytes make_atlas(const std::string& roms) {
    const Bytes bg16 = slice(read_file(roms + "/krom_VIScrollingBGDMA16BPP320X240.z64"), 0x1130, 640 * 240 * 2);
    const Bytes bg32 = slice(read_file(roms + "/krom_VIScrollingBGDMA32BPP320X240.z64"), 0x1130, 640 * 240 * 4);
    const Bytes sprites = slice(read_file(roms + "/sausage64.z64"), 0x101000, 0x6000);
    if (bg16.empty() || bg32.empty() || sprites.empty()) return {};
    constexpr uint32_t width = 512, height = 256, tile = 32;
    Bytes atlas(width * height * 2);
    uint32_t k = 0;
    for (uint32_t ty = 0; ty < height; ty += tile)
        for (uint32_t tx = 0; tx < width; tx += tile, k++)
            for (uint32_t y = 0; y < tile; y++)
                for (uint32_t x = 0; x < tile; x++) {
                    uint8_t* out = &atlas[((ty + y) * width + tx + x) * 2];
                    const uint32_t sx = (k * 7 % 20) * tile + x, sy = (k / 20 % 7) * tile + y;
                    if (k % 3 == 0) {
                        const uint8_t* in = &bg16[(sy * 640 + sx) * 2];
                        out[0] = in[0];
                        out[1] = in[1];
                    } else if (k % 3 == 1) {
                        const uint8_t* in = &bg32[(sy * 640 + sx) * 4];
                        const uint32_t texel = uint32_t(in[0] >> 3) << 11 | uint32_t(in[1] >> 3) << 6 |
                                               uint32_t(in[2] >> 3) << 1 | (in[3] >= 128 ? 1u : 0u);
                        out[0] = uint8_t(texel >> 8);
                        out[1] = uint8_t(texel);
                    } else {
                        const size_t at = ((k / 3 % 12) * tile * tile + y * tile + x) * 2;
                        out[0] = sprites[at];
                        out[1] = sprites[at + 1];
                    }
                }
    return atlas;
}

struct Kind {
    std::string name;
    Bytes data;
};

std::vector<Kind> kinds() {
    std::vector<Kind> all;
    const std::string roms = GRAINPEEK_SHARED_ROMS;
    const Bytes sausage = read_file(roms + "/sausage64.z64");
    if (!sausage.empty()) {
        all.push_back({"rom_code", slice(sausage, 0x1000, 0x24000)});
        all.push_back({"rom_textures", slice(read_file(roms + "/krom_VIScrollingBGDMA16BPP320X240.z64"), 0x1130, 1u << 18)});
        all.push_back({"atlas", make_atlas(roms)});
    } else {
        std::fprintf(stderr, "block_encoders: the ROM images (%s) are not here: rom_code, rom_textures and atlas left out\n",
                     roms.c_str());
    }
#ifdef __linux__
    all.push_back({"x86_code", slice(read_file("/proc/self/exe"), 0x10000, 1u << 18)});
#endif
    all.push_back({"runs", Bytes(1u << 18, 0x5A)});
    Bytes pattern(1u << 18);
    for (size_t i = 0; i < pattern.size(); i++) pattern[i] = uint8_t("grainpeek:16byte"[i % 16]);
    all.push_back({"pattern16", pattern});
    Bytes sparse;
    Rng sparse_rng{0x5BA25Eull};
    while (sparse.size() < (1u << 18)) {
        sparse.insert(sparse.end(), 1 + sparse_rng.below(200), 0);
        sparse.push_back(uint8_t(1 + sparse_rng.below(255)));
    }
    sparse.resize(1u << 18);
    all.push_back({"sparse", sparse});
    Bytes short_runs;
    while (short_runs.size() < (1u << 18)) {
        short_runs.insert(short_runs.end(), 17 + sparse_rng.below(4), 0);
        short_runs.push_back(uint8_t(1 + sparse_rng.below(2)));
    }
    short_runs.resize(1u << 18);
    all.push_back({"short_runs", short_runs});
    Bytes random(1u << 18);
    Rng rng{0x5EED0B10Cull};
    for (uint8_t& b : random) b = uint8_t(rng.next());
    all.push_back({"random", random});
    std::erase_if(all, [](const Kind& k) {
        if (k.data.empty()) std::fprintf(stderr, "block_encoders: no %s data: left out\n", k.name.c_str());
        return k.data.empty();
    });
    return all;
}

// The decoded bytes of `block`, or none when it is not one.
Bytes decoded(const Bytes& block) {
    Block b;
    if (block_check(block, 0, &b)) return {};
    Bytes out(b.unpacked_size);
    if (block_decode(block, b, out.data())) return {};
    return out;
}

void encoder_case(benchmark::State& state, BlockFormat format, BlockParse parse, const Bytes& data) {
    Bytes packed;
    for (auto _ : state) packed = block_encode(format, data, parse);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
    // Both encoders timed alike for the table: the best of three runs each, taken in turn,
    // and the new one on all cores too.
    double seconds = 1e9, all_seconds = 1e9, prev_seconds = 1e9;
    Bytes prev, all;
    for (int k = 0; k < 3; k++) {
        auto start = Clock::now();
        benchmark::DoNotOptimize(block_encode(format, data, parse));
        seconds = std::min(seconds, std::chrono::duration<double>(Clock::now() - start).count());
        start = Clock::now();
        all = block_encode(format, data, parse, 0);
        all_seconds = std::min(all_seconds, std::chrono::duration<double>(Clock::now() - start).count());
        start = Clock::now();
        prev = previous_block_encode(format, data, parse);
        prev_seconds = std::min(prev_seconds, std::chrono::duration<double>(Clock::now() - start).count());
    }
    state.counters["all_cores_MBps"] = double(data.size()) / all_seconds / 1e6;
    state.counters["size"] = double(packed.size());
    state.counters["prev_size"] = double(prev.size());
    state.counters["size_vs_prev"] = double(packed.size()) / double(prev.size());
    state.counters["MBps"] = double(data.size()) / seconds / 1e6;
    state.counters["prev_MBps"] = double(data.size()) / prev_seconds / 1e6;
    if (decoded(packed) != data) state.SkipWithError("the block does not decode to its input");
    else if (all != packed) state.SkipWithError("the block packed on all cores differs from one thread's");
    else if (packed.size() > prev.size())
        state.SkipWithError(("the block is larger than the previous encoder's: " + std::to_string(packed.size()) + " bytes, not " +
                             std::to_string(prev.size()) + " (" + std::to_string(state.counters["prev_MBps"].value) + " MB/s)")
                                .c_str());
}

const bool registered = [] {
    static const std::vector<Kind> all = kinds();
    for (int f = 0; f < block_format_count; f++)
        for (const Kind& kind : all)
            for (BlockParse parse : {BlockParse::optimal, BlockParse::greedy}) {
                const BlockFormat format = BlockFormat(f);
                const std::string name = std::string("block_encoders/") + block_format_names[f] + "/" + kind.name +
                                         (parse == BlockParse::greedy ? "/greedy" : "/optimal");
                const Bytes* data = &kind.data;
                benchmark::RegisterBenchmark(name.c_str(), [format, parse, data](benchmark::State& state) {
                    encoder_case(state, format, parse, *data);
                })->Unit(benchmark::kMillisecond);
            }
    return true;
}();

}  // namespace

namespace {

// block_write_back/all_cores: 48 changed blocks (16 KiB of ROM-like data each, the three
// formats in turn) packed back into a file on all cores, as "Save As..." does; "speedup" is
// the time of block_write_back (one thread) over it, both in this run, and the case fails
// when the two give other bytes.
void BM_block_write_back_all_cores(benchmark::State& state) {
    constexpr uint32_t count = 48, decoded = 16384, spacing = 0x6000;
    Bytes file(count * spacing, 0);
    std::vector<Bytes> edits;
    std::vector<BlockChange> changes;
    for (uint32_t k = 0; k < count; k++) {
        Bytes data = make_rom_like(decoded, 0xB10C0ull + k);
        const Bytes block = block_encode(BlockFormat(k % 3), data);
        std::copy(block.begin(), block.end(), file.begin() + k * spacing);
        Block found;
        block_check(file, k * spacing, &found);
        std::reverse(data.begin(), data.end());
        edits.push_back(data);
        changes.push_back({found, {}, spacing});
    }
    for (uint32_t k = 0; k < count; k++) changes[k].decoded = edits[k];
    Bytes one = file, many = file;
    const auto start = Clock::now();
    const std::string one_message = block_write_back(one, changes);
    const double one_seconds = std::chrono::duration<double>(Clock::now() - start).count();
    double many_seconds = 1e9;
    for (auto _ : state) {
        many = file;
        const auto t = Clock::now();
        benchmark::DoNotOptimize(block_write_back_parallel(many, changes));
        many_seconds = std::min(many_seconds, std::chrono::duration<double>(Clock::now() - t).count());
    }
    if (!one_message.empty() || many != one) state.SkipWithError("the blocks packed on all cores differ from one thread's");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(count * decoded));
    state.counters["speedup"] = one_seconds / many_seconds;
    state.counters["threads"] = double(std::max(1u, std::thread::hardware_concurrency()));
}
BENCHMARK(BM_block_write_back_all_cores)->Name("block_write_back/all_cores")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
