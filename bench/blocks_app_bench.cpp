// Compressed blocks in the window and in the deep search, on ROM-like data (bench_support.h).
//
// - app/block_frame: a block of 1 MiB decoded and the ten views drawn from it (one frame of
//   the main screen after a click on its row); meant to be well under a frame (16.7 ms).
// - app/scan_job: "grainpeek ROM" on the headless backend, a 64 MiB ROM holding 2,000 blocks:
//   the time from the scan job's start to its end, while the frame loop keeps presenting with
//   the progress bar ("frames" is the number of frames presented meanwhile; the window never
//   waits for the scan).
// - app/save_as: "Save As..." of that ROM with one block changed by hand (its decoded bytes
//   reversed and the history told so): the block packed on a copy of the file, the copy
//   written with its checksum recomputed and made the file's bytes. "x_write_alone" is its
//   time over write_file_atomic of the file's bytes alone ("write_alone_ms"), what a save
//   costs at the least; "pack_ms" the packing of the block alone.
// - deep_search/all_find_all: the deep search of that ROM with "all (slow!)" and "find all
//   (slow!)" for an image found nowhere: the file's slices and the blocks shared by every
//   core ("threads" 0), or by 2. "memchr_passes" is its time over one memchr pass over the
//   blocks' unpacked bytes; "x_blocks_end_to_end" its time over search_run of the unpacked
//   bytes laid end to end in one file, on one thread (meant to stay within 2 on all cores);
//   "x_blocks_same_threads" the same with that search on as many threads as the deep one;
//   "x_all_end_to_end" its time over search_run of the file and the unpacked bytes laid end
//   to end (all that the deep search reads) on as many threads: what the blocks' decoding
//   and their many small searches add.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/file_flows.h"
#include "app/rom_file.h"
#include "bench/bench_support.h"
#include "rom/rom.h"
#include "search/search.h"
#include "sys/file.h"
#include "window/headless.h"
#include "window/platform.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// 64 MiB of ROM-like data with 2,000 blocks of the three formats at 16-byte boundaries,
// 4 to 24 KiB each unpacked.
struct BlockRom {
    Bytes file;
    std::vector<Block> blocks;
    Bytes unpacked;  // every block's decoded bytes, end to end

    BlockRom() : file(make_rom_like(64u << 20, 0x64B10C5ull)) {
        Rng rng{0x2000ull};
        const uint32_t count = 2000, stride = uint32_t(file.size() / count);
        for (uint32_t n = 0; n < count; n++) {
            const Bytes data = make_rom_like(4096 + rng.below(20480), 5000 + n);
            const Bytes block = block_encode(BlockFormat(n % 3), data, BlockParse::greedy);
            const uint32_t at = (n * stride + rng.below(stride - uint32_t(block.size()) - 32)) & ~15u;
            std::copy(block.begin(), block.end(), file.begin() + at);
            unpacked.insert(unpacked.end(), data.begin(), data.end());
        }
        put_word(file.data(), 0x80371240u);
        blocks = block_scan_parallel(file);
    }
};

BlockRom& block_rom() {
    static BlockRom rom;
    return rom;
}

// The program started on the headless backend with `path`, ready for frames.
bool start_app(const std::string& path) {
    headless_reset();
    std::string name = "grainpeek";
    std::string file = path;
    char* argv[] = {name.data(), file.data(), nullptr};
    return app_start(2, argv) == 0;
}

void BM_app_block_frame(benchmark::State& state) {
    BenchFolder folder;
    // A small ROM whose one block holds 1 MiB.
    Bytes rom(2u << 20, 0);
    put_word(rom.data(), 0x80371240u);
    const Bytes data = make_rom_like(1u << 20, 77);
    const Bytes block = block_encode(BlockFormat::yaz0, data, BlockParse::greedy);
    std::copy(block.begin(), block.end(), rom.begin() + 0x1000);
    const std::string path = folder.file("block.z64");
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(rom.data(), 1, rom.size(), f);
        std::fclose(f);
    }
    if (!start_app(path)) {
        state.SkipWithError("start-up failed");
        return;
    }
    draw_frame();  // scans the file
    ui_end_frame(clock_ms());
    if (app.rom.blocks.size() != 1 || app.rom.blocks[0].unpacked_size != data.size()) {
        state.SkipWithError("the block was not found");
        app_finish();
        return;
    }
    for (auto _ : state) {
        rom_file_show(0);   // decoded now: the whole file was shown, and keeps no block
        draw_frame();       // the ten views decoded from it and drawn
        ui_end_frame(clock_ms());
        benchmark::DoNotOptimize(app.framebuffer);
        state.PauseTiming();
        rom_file_show(-1);
        state.ResumeTiming();
    }
    app_finish();
}
BENCHMARK(BM_app_block_frame)->Name("app/block_frame")->Unit(benchmark::kMillisecond);

void BM_app_scan_job(benchmark::State& state) {
    BenchFolder folder;
    const BlockRom& rom = block_rom();
    const std::string path = folder.file("blocks.z64");
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(rom.file.data(), 1, rom.file.size(), f);
        std::fclose(f);
    }
    double total = 0;
    int64_t frames = 0;
    size_t found = 0;
    for (auto _ : state) {
        headless_reset();
        Clock::time_point began;
        bool running = false;
        double took = 0;
        int64_t during = 0;
        headless().script = [&](FbWindow*, const uint32_t*) {
            const bool scanning = app.pending_job.entry == rom_file_scan_worker;
            if (scanning && !running) began = Clock::now();
            if (scanning) during++;
            if (!scanning && running) {
                took = seconds_since(began);
                headless_close_window();
            }
            running = scanning;
        };
        std::string name = "grainpeek", file = path;
        char* argv[] = {name.data(), file.data(), nullptr};
        found = 0;
        headless().frame_limit = 1000000;
        // The scan's result is read after the run, from the frames' own record.
        app_main(2, argv);
        state.SetIterationTime(took);
        total += took;
        frames += during;
        found = size_t(during > 0);
    }
    state.counters["frames"] = double(frames) / double(state.iterations());
    state.counters["seconds"] = total / double(state.iterations());
    if (!found) state.SkipWithError("the scan did not run as a job");
}
BENCHMARK(BM_app_scan_job)->Name("app/scan_job")->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_app_save_as(benchmark::State& state) {
    BenchFolder folder;
    const BlockRom& rom = block_rom();
    const std::string path = folder.file("blocks.z64"), saved = folder.file("saved.z64");
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(rom.file.data(), 1, rom.file.size(), f);
        std::fclose(f);
    }
    if (!start_app(path)) {
        state.SkipWithError("start-up failed");
        return;
    }
    draw_frame();  // asks for the scan job, which runs here instead
    std::atomic<float> progress{0.0f};
    rom_file_scan_worker(&progress, &app.rom);
    app.pending_job = BackgroundJob{};
    uint8_t* bytes = rom_file_block_bytes(0);
    if (app.rom.blocks.size() != rom.blocks.size() || !bytes) {
        state.SkipWithError("the blocks were not found");
        app_finish();
        return;
    }
    double save_total = 0, pack_total = 0, write_total = 0;
    bool all_saved = true;
    for (auto _ : state) {
        state.PauseTiming();
        // Block 0 changed by an import that reverses its bytes (every iteration another
        // step, so the block differs from what the last save wrote).
        const uint32_t size = app.rom.blocks[0].unpacked_size;
        EditStep step;
        const EditBuffers buffers{{app.file.main_file.data(), nullptr}, rom_file_block_bytes};
        edit_step_add(step, EditBuffer::main_file, 0, size, buffers, 0);
        std::reverse(bytes, bytes + size);
        edit_step_finish(step, buffers);
        history_record(app.file.history, std::move(step));
        headless_answer_file(saved);
        // The packing alone, on a copy of its own.
        Bytes scratch(app.file.main_file.data(), app.file.main_file.data() + app.file.main_file.size);
        PackedBlocks packed;
        const Clock::time_point pack_start = Clock::now();
        rom_file_pack_changed_blocks(scratch, &packed);
        pack_total += seconds_since(pack_start);
        state.ResumeTiming();
        const Clock::time_point start = Clock::now();
        all_saved = save_main_file_as() && all_saved;
        save_total += seconds_since(start);
        state.PauseTiming();
        // The same bytes written over the same name, the least a save costs.
        const Clock::time_point write_start = Clock::now();
        all_saved = !write_file_atomic(saved.c_str(), app.file.main_file.data(), app.file.main_file.size) && all_saved;
        write_total += seconds_since(write_start);
        state.ResumeTiming();
    }
    app_finish();
    if (!all_saved) state.SkipWithError("a save failed");
    const double n = double(state.iterations());
    state.counters["x_write_alone"] = save_total / write_total;
    state.counters["pack_ms"] = pack_total / n * 1000;
    state.counters["write_alone_ms"] = write_total / n * 1000;
}
BENCHMARK(BM_app_save_as)->Name("app/save_as")->Iterations(5)->Unit(benchmark::kMillisecond);

// A 32 x 32 image found nowhere: colours from a seed no data was made with.
RgbaImage nowhere_image() {
    RgbaImage image;
    image.width = image.height = 32;
    image.pixels.reset(static_cast<uint8_t*>(std::malloc(32 * 32 * 4)));
    Rng rng{0xFACEull};
    for (int i = 0; i < 32 * 32 * 4; i++) image.pixels.get()[i] = i % 4 == 3 ? 255 : uint8_t(rng.next());
    return image;
}

void BM_deep_search(benchmark::State& state) {
    const BlockRom& rom = block_rom();
    const RgbaImage image = nowhere_image();
    // The file with its nibble copy, as the window holds it.
    FileBuffer file;
    file.bytes.reset(static_cast<uint8_t*>(std::malloc(size_t(rom.file.size()) * 3 + file_tail_size)));
    file.size = uint32_t(rom.file.size());
    std::memcpy(file.data(), rom.file.data(), rom.file.size());
    std::memset(file.data() + file.size, 0, file_tail_size);
    SearchSource source;
    source.file = file.data();
    source.file_size = file.size;
    source.nibble_copy = search_make_nibble_copy(file.data(), file.size);

    const SearchSplit split{int(state.range(0))};
    double deep_best = 1e9;  // the best time of both ways is compared
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        DeepSearchOutcome outcome =
            search_deep(image, source, rom.blocks, search_choice_all, SearchMode::find_all, nullptr, split);
        benchmark::DoNotOptimize(outcome.hits.data());
        deep_best = std::min(deep_best, seconds_since(start));
    }
    const double deep = deep_best;

    // The comparisons, measured once each in this run.
    auto one_file = [&](const Bytes& bytes, const SearchSplit& on) {
        FileBuffer whole;
        whole.bytes.reset(static_cast<uint8_t*>(std::malloc(bytes.size() * 3 + file_tail_size)));
        whole.size = uint32_t(bytes.size());
        std::memcpy(whole.data(), bytes.data(), bytes.size());
        std::memset(whole.data() + whole.size, 0, file_tail_size);
        SearchSource end_to_end;
        end_to_end.file = whole.data();
        end_to_end.file_size = whole.size;
        end_to_end.nibble_copy = search_make_nibble_copy(whole.data(), whole.size);
        double best = 1e9;
        for (int k = 0; k < 3; k++) {
            const Clock::time_point start = Clock::now();
            SearchOutcome outcome =
                search_run(image, end_to_end, search_choice_all, SearchMode::find_all, nullptr, on);
            benchmark::DoNotOptimize(outcome.results.data());
            best = std::min(best, seconds_since(start));
        }
        return best;
    };
    const double blocks_end_to_end = one_file(rom.unpacked, {1});
    const double blocks_same_threads = one_file(rom.unpacked, split);
    Bytes everything = rom.file;
    everything.insert(everything.end(), rom.unpacked.begin(), rom.unpacked.end());
    const double all_end_to_end = one_file(everything, split);
    Bytes copy = rom.unpacked;
    std::replace(copy.begin(), copy.end(), uint8_t(0xA7), uint8_t(0xA6));
    double memchr_seconds = 1e9;
    for (int k = 0; k < 5; k++) {
        const Clock::time_point start = Clock::now();
        benchmark::DoNotOptimize(std::memchr(copy.data(), 0xA7, copy.size()));
        memchr_seconds = std::min(memchr_seconds, seconds_since(start));
    }
    state.counters["unpacked_MiB"] = double(rom.unpacked.size()) / double(1u << 20);
    state.counters["blocks"] = double(rom.blocks.size());
    state.counters["blocks_end_to_end_s"] = blocks_end_to_end;
    state.counters["all_end_to_end_s"] = all_end_to_end;
    state.counters["memchr_passes"] = deep / memchr_seconds;
    state.counters["x_blocks_end_to_end"] = deep / blocks_end_to_end;
    state.counters["x_blocks_same_threads"] = deep / blocks_same_threads;
    state.counters["x_all_end_to_end"] = deep / all_end_to_end;
}
BENCHMARK(BM_deep_search)
    ->Name("deep_search/all_find_all")
    ->ArgName("threads")
    ->Arg(0)
    ->Arg(2)
    ->Iterations(5)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
