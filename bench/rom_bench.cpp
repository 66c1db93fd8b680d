// Compressed blocks on ROM-like data (bench/bench_support.h): decoding, scanning, encoding.
//
// - block_decode/FORMAT: one 1 MiB block decoded; "x_memcpy" is its time over that of memcpy
//   of the same 1 MiB, both measured in this run (the decoders are meant to give at least
//   300 MB/s of output).
// - block_scan/one_thread, block_scan/all_cores: a 64 MiB file with 1024 real blocks (16 KiB
//   each decoded), each followed by a magic as if by chance. "budget" is the one-thread scan's time
//   over that of 1.5 memchr passes of the file plus the decoding of its real blocks (meant
//   to stay within 1); "speedup" is the one-thread time over the all-cores time (meant to be
//   4 or more on 8 cores or more); the all-cores case fails when its results differ.
// - block_encode/FORMAT/greedy|optimal: 1 MiB packed; "packed" is the block's size in bytes,
//   "vs_greedy" that size over the greedy parse's.
// - block_scan_stall/N: files of N MiB made to stall the scan (tests/testing/crafted_blocks.h:
//   "yaz0", Yaz0 streams that read each other's groups, half of them stating sizes that they
//   reach (the hardest mix we found), "yaz0_far" the same with one in 97 (nearly all state
//   sizes within reach of a stream but not reached); "split", MIO0 and Yay0 headers whose
//   bit streams read each other) against a real-looking ROM of the same size ("real": the
//   contents of the ROM images in ../shared/roms with genuine blocks of the three formats,
//   packed by block_encode from those contents, over most of it). The counters are the best
//   times in ms on one thread (the iterations time the crafted Yaz0 file) and on all cores
//   ("_all"), and each crafted file's time over the real one's ("x_real" on one thread,
//   "all_x_real" on all cores, meant to stay within 3).
// - block_scan_wrong_sizes/SHAPE/N: N KiB of MIO0 or Yay0 headers that pass the scan's bit
//   count test with wrong sizes (crafted::split_wrong_sizes: "mio0", "yay0", "mio0_late" with
//   right sizes and a copy from before their start far on, "mio0_reach" the same with every
//   copy before it reaching as far back as the headers allow, "yay0_long" with copies whose
//   lengths lie in the byte stream): "crafted_ms" on one thread, "x_real" its time over that
//   of a real-looking ROM of the same size, "all_x_real" the same on all cores (meant to stay
//   within 3). All grow with the size (twice the time for twice the size): also
//   "yay0_long", whose headers are each checked in full through those after them (in runs
//   of items side by side on all cores), as the scan stops such overlapping checks once they
//   have been charged a quarter of an item a byte of the file (without that, its time grows
//   with the square of the size).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include <filesystem>
#include <string>

#include "bench/bench_support.h"
#include "rom/rom.h"
#include "tests/testing/crafted_blocks.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The best of `passes` timings of `run`.
template <class Run>
double best_time(int passes, const Run& run) {
    double best = 1e9;
    for (int k = 0; k < passes; k++) {
        const auto start = Clock::now();
        run();
        best = std::min(best, seconds_since(start));
    }
    return best;
}

const Bytes& rom_like_1m() {
    static const Bytes data = make_rom_like(1u << 20, 0x15AB1E5Dull);
    return data;
}

const Bytes& packed_1m(BlockFormat format) {
    static Bytes packed[block_format_count];
    Bytes& p = packed[int(format)];
    if (p.empty()) p = block_encode(format, rom_like_1m());
    return p;
}

void block_decode_case(benchmark::State& state, BlockFormat format) {
    const Bytes& packed = packed_1m(format);
    Block block;
    if (block_check(packed, 0, &block)) {
        state.SkipWithError("the block does not check");
        return;
    }
    Bytes out(block.unpacked_size), copy(block.unpacked_size);
    for (auto _ : state) {
        benchmark::DoNotOptimize(block_decode(packed, block, out.data()));
        benchmark::ClobberMemory();
    }
    if (out != rom_like_1m()) state.SkipWithError("decoded bytes differ");
    const double memcpy_seconds = best_time(50, [&] {
        std::memcpy(copy.data(), out.data(), out.size());
        benchmark::ClobberMemory();
    });
    const double decode_seconds = best_time(10, [&] { benchmark::DoNotOptimize(block_decode(packed, block, out.data())); });
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
    state.counters["x_memcpy"] = decode_seconds / memcpy_seconds;
}

// 64 MiB of ROM-like data with 1024 blocks of the three formats planted at 16-byte
// boundaries, and after each a magic as if by chance, followed by a size and garbage.
struct ScanFile {
    Bytes file;
    std::vector<Block> planted;
    double memchr_seconds = 0, decode_seconds = 0;

    ScanFile() : file(make_rom_like(64u << 20, 0x5CA17E57ull)) {
        Rng rng{0xB10C5ull};
        std::vector<Bytes> blocks;
        for (int k = 0; k < 48; k++) {
            const Bytes data = make_rom_like(16384, 1000 + uint64_t(k));
            blocks.push_back(block_encode(BlockFormat(k % 3), data, BlockParse::greedy));
        }
        const uint32_t stride = uint32_t(file.size() / 1024);
        for (uint32_t n = 0; n < 1024; n++) {
            const Bytes& block = blocks[rng.below(uint32_t(blocks.size()))];
            const uint32_t at = (n * stride + rng.below(stride - uint32_t(block.size()) - 64)) & ~15u;
            std::copy(block.begin(), block.end(), file.begin() + at);
            Block b;
            block_check(file, at, &b);
            planted.push_back(b);
            // A magic as if by chance after the block, followed by garbage.
            const uint32_t junk = at + uint32_t(block.size()) + 17;
            std::memcpy(file.data() + junk, block_format_names[n % 3], 4);
            for (uint32_t k = 4; k < 16; k++) file[junk + k] = uint8_t(rng.next());
        }
        // memchr through a copy of the whole file without the byte it looks for.
        Bytes copy = file;
        std::replace(copy.begin(), copy.end(), uint8_t(0xA7), uint8_t(0xA6));
        memchr_seconds = best_time(5, [&] { benchmark::DoNotOptimize(std::memchr(copy.data(), 0xA7, copy.size())); });
        Bytes out(65536);
        decode_seconds = best_time(3, [&] {
            for (const Block& b : planted) benchmark::DoNotOptimize(block_decode(file, b, out.data()));
        });
    }
};

ScanFile& scan_file() {
    static ScanFile file;
    return file;
}

void BM_block_scan_one_thread(benchmark::State& state) {
    ScanFile& f = scan_file();
    std::vector<Block> found;
    for (auto _ : state) found = block_scan(f.file);
    if (found != f.planted) state.SkipWithError("the scan found other blocks than the planted ones");
    const double scan_seconds = best_time(3, [&] { benchmark::DoNotOptimize(block_scan(f.file)); });
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.file.size()));
    state.counters["budget"] = scan_seconds / (1.5 * f.memchr_seconds + f.decode_seconds);
    state.counters["memchr_ms"] = f.memchr_seconds * 1e3;
    state.counters["decode_ms"] = f.decode_seconds * 1e3;
    state.counters["blocks"] = double(found.size());
}
BENCHMARK(BM_block_scan_one_thread)->Name("block_scan/one_thread")->Unit(benchmark::kMillisecond);

void BM_block_scan_all_cores(benchmark::State& state) {
    ScanFile& f = scan_file();
    const std::vector<Block> one = block_scan(f.file);
    std::vector<Block> found;
    for (auto _ : state) found = block_scan_parallel(f.file);
    if (found != one) state.SkipWithError("the parallel scan's results differ from the one-thread scan's");
    const double one_seconds = best_time(10, [&] { benchmark::DoNotOptimize(block_scan(f.file)); });
    const double all_seconds = best_time(20, [&] { benchmark::DoNotOptimize(block_scan_parallel(f.file)); });
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.file.size()));
    state.counters["speedup"] = one_seconds / all_seconds;
    state.counters["threads"] = double(std::max(1u, std::thread::hardware_concurrency()));
}
BENCHMARK(BM_block_scan_all_cores)->Name("block_scan/all_cores")->Unit(benchmark::kMillisecond)->UseRealTime();

void block_encode_case(benchmark::State& state, BlockFormat format, BlockParse parse) {
    const Bytes& data = rom_like_1m();
    Bytes packed;
    for (auto _ : state) packed = block_encode(format, data, parse);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
    state.counters["packed"] = double(packed.size());
    state.counters["vs_greedy"] = double(packed.size()) / double(block_encode(format, data, BlockParse::greedy).size());
}

// The contents of the ROM images beside the checkout, one after another (empty when they
// are not there).
const Bytes& rom_pool() {
    static const Bytes pool = [] {
        Bytes all;
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(GRAINPEEK_SHARED_ROMS, error))
            if (entry.path().extension() == ".z64") names.push_back(entry.path().string());
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            std::FILE* f = std::fopen(name.c_str(), "rb");
            if (!f) continue;
            uint8_t buffer[65536];
            for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) all.insert(all.end(), buffer, buffer + n);
            std::fclose(f);
        }
        return all;
    }();
    return pool;
}

// Genuine blocks of the three formats, packed greedily (as the games' tools did) from 2 to 32
// KiB of the ROM images' contents each.
const std::vector<Bytes>& rom_blocks() {
    static const std::vector<Bytes> blocks = [] {
        std::vector<Bytes> made;
        const Bytes& pool = rom_pool();
        Rng rng{0x6A3E5ull};
        for (int k = 0; k < 96 && pool.size() > 65536; k++) {
            const uint32_t size = 2048 + rng.below(30720);
            const uint32_t from = rng.below(uint32_t(pool.size()) - size);
            made.push_back(block_encode(BlockFormat(k % 3), Bytes(pool.begin() + from, pool.begin() + from + size),
                                        BlockParse::greedy));
        }
        return made;
    }();
    return blocks;
}

// A real-looking ROM of `size` bytes: the images' contents, with blocks one after another at
// 16-byte boundaries, up to 4 KiB of the contents between them.
Bytes real_rom(size_t size) {
    const Bytes& pool = rom_pool();
    Bytes file(size);
    for (size_t at = 0; at < size; at++) file[at] = pool[(at + 0x1000) % pool.size()];
    Rng rng{size};
    const std::vector<Bytes>& blocks = rom_blocks();
    for (size_t at = 0x1000;;) {
        const Bytes& block = blocks[rng.below(uint32_t(blocks.size()))];
        if (at + block.size() + 16 > size) break;
        std::copy(block.begin(), block.end(), file.begin() + long(at));
        const size_t end = (at + block.size() + 15) & ~size_t(15);
        std::fill(file.begin() + long(at + block.size()), file.begin() + long(end), 0);
        at = end + (rng.below(4097) & ~15u);
    }
    return file;
}

void block_scan_stall(benchmark::State& state, size_t mib) {
    if (rom_pool().empty()) {
        state.SkipWithError("the ROM images (../shared/roms beside the checkout) are not here");
        return;
    }
    const size_t size = mib << 20;
    const Bytes real = real_rom(size), yaz0 = crafted::yaz0_stall(size, 11, true, 2),
                yaz0_far = crafted::yaz0_stall(size, 11), split = crafted::split_stall(size, 12);
    std::vector<Block> found;
    for (auto _ : state) found = block_scan(yaz0);
    const int passes = mib >= 16 ? 3 : 5;
    const double real_one = best_time(passes, [&] { benchmark::DoNotOptimize(block_scan(real)); });
    const double yaz0_one = best_time(passes, [&] { benchmark::DoNotOptimize(block_scan(yaz0)); });
    const double far_one = best_time(passes, [&] { benchmark::DoNotOptimize(block_scan(yaz0_far)); });
    const double split_one = best_time(passes, [&] { benchmark::DoNotOptimize(block_scan(split)); });
    const double real_all = best_time(passes, [&] { benchmark::DoNotOptimize(block_scan_parallel(real)); });
    const double yaz0_all = best_time(passes, [&] { benchmark::DoNotOptimize(block_scan_parallel(yaz0)); });
    const double far_all = best_time(passes, [&] { benchmark::DoNotOptimize(block_scan_parallel(yaz0_far)); });
    const double split_all = best_time(passes, [&] { benchmark::DoNotOptimize(block_scan_parallel(split)); });
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
    state.counters["real_blocks"] = double(block_scan(real).size());
    state.counters["real_ms"] = real_one * 1e3;
    state.counters["yaz0_ms"] = yaz0_one * 1e3;
    state.counters["split_ms"] = split_one * 1e3;
    state.counters["yaz0_x_real"] = yaz0_one / real_one;
    state.counters["yaz0_far_x_real"] = far_one / real_one;
    state.counters["split_x_real"] = split_one / real_one;
    state.counters["real_all_ms"] = real_all * 1e3;
    state.counters["yaz0_all_x_real"] = yaz0_all / real_all;
    state.counters["yaz0_far_all_x_real"] = far_all / real_all;
    state.counters["split_all_x_real"] = split_all / real_all;
}

void block_scan_wrong_sizes(benchmark::State& state, crafted::WrongSizes shape, size_t kib) {
    if (rom_pool().empty()) {
        state.SkipWithError("the ROM images (../shared/roms beside the checkout) are not here");
        return;
    }
    const Bytes real = real_rom(kib << 10), crafted_file = crafted::split_wrong_sizes(kib << 10, shape);
    for (auto _ : state) benchmark::DoNotOptimize(block_scan(crafted_file));
    const double real_one = best_time(5, [&] { benchmark::DoNotOptimize(block_scan(real)); });
    const double crafted_one = best_time(3, [&] { benchmark::DoNotOptimize(block_scan(crafted_file)); });
    const double real_all = best_time(5, [&] { benchmark::DoNotOptimize(block_scan_parallel(real)); });
    const double crafted_all = best_time(3, [&] { benchmark::DoNotOptimize(block_scan_parallel(crafted_file)); });
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kib << 10));
    state.counters["real_ms"] = real_one * 1e3;
    state.counters["crafted_ms"] = crafted_one * 1e3;
    state.counters["x_real"] = crafted_one / real_one;
    state.counters["all_x_real"] = crafted_all / real_all;
}

const bool registered = [] {
    struct Shape {
        const char* name;
        crafted::WrongSizes shape;
        std::vector<size_t> kib;
    };
    const Shape shapes[] = {
        {"mio0", crafted::WrongSizes::mio0, {256, 1024, 4096, 16384}},
        {"yay0", crafted::WrongSizes::yay0, {256, 1024, 4096, 16384}},
        {"mio0_late", crafted::WrongSizes::mio0_late, {256, 1024, 4096, 16384}},
        {"mio0_reach", crafted::WrongSizes::mio0_reach, {256, 1024, 4096, 16384}},
        {"yay0_long", crafted::WrongSizes::yay0_long, {64, 256, 1024, 4096, 16384}},
    };
    for (const Shape& shape : shapes)
        for (size_t kib : shape.kib)
            benchmark::RegisterBenchmark(("block_scan_wrong_sizes/" + std::string(shape.name) + "/" + std::to_string(kib) + "KiB").c_str(),
                                         [s = shape.shape, kib](benchmark::State& state) { block_scan_wrong_sizes(state, s, kib); })
                ->Unit(benchmark::kMillisecond)
                ->Iterations(2);
    for (size_t mib : {1, 4, 16})
        benchmark::RegisterBenchmark(("block_scan_stall/" + std::to_string(mib) + "MiB").c_str(),
                                     [mib](benchmark::State& state) { block_scan_stall(state, mib); })
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
    for (int f = 0; f < block_format_count; f++) {
        const BlockFormat format = BlockFormat(f);
        const std::string name = block_format_names[f];
        benchmark::RegisterBenchmark(("block_decode/" + name).c_str(),
                                     [format](benchmark::State& state) { block_decode_case(state, format); });
        for (BlockParse parse : {BlockParse::greedy, BlockParse::optimal})
            benchmark::RegisterBenchmark(
                ("block_encode/" + name + (parse == BlockParse::greedy ? "/greedy" : "/optimal")).c_str(),
                [format, parse](benchmark::State& state) { block_encode_case(state, format, parse); })
                ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

}  // namespace
