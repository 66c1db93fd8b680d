// The texture scan in the window, on the headless backend with ROM-like data (bench_support.h).
//
// - app/texture_scan_frames: "grainpeek ROM" with a 64 MiB ROM: the time from the first frame
//   to the end of the texture scan on its worker, while the frame loop goes on. "frames" is
//   the number of frames presented meanwhile, "longest_gap_ms" the longest real time between
//   two of them (the frames that copy the buffer for the worker, a step each, and the block
//   scan's job frames included): what the user waits at most for the window to answer. On a
//   machine whose cores are all busy this is mostly the scheduler's doing.
// - app/textures_screen_frame: one drawn frame of the Textures screen, a gallery of 400
//   textures scrolled to its middle, every thumbnail in view (16 to 20) decoded and drawn;
//   meant to be well under a frame (16.7 ms).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/app_state.h"
#include "app/textures_screen.h"
#include "bench/bench_support.h"
#include "window/headless.h"
#include "window/platform.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string write_file(const BenchFolder& folder, const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = folder.file(name);
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    return path;
}

void BM_texture_scan_frames(benchmark::State& state) {
    BenchFolder folder;
    const std::string path = write_file(folder, "big.z64", make_rom_like(64u << 20, 0x7E57u));
    double total = 0, longest = 0;
    int64_t frames = 0;
    bool scanned = false;
    for (auto _ : state) {
        headless_reset();
        Clock::time_point first, last;
        bool started = false;
        double took = 0;
        headless().script = [&](FbWindow*, const uint32_t*) {
            const Clock::time_point now = Clock::now();
            if (!started) {
                started = true;
                first = last = now;
                return;
            }
            longest = std::max(longest, std::chrono::duration<double, std::milli>(now - last).count());
            last = now;
            frames++;
            if (!textures_scan_pending() && !app.pending_job.entry) {
                took = std::chrono::duration<double>(now - first).count();
                scanned = textures_shown_list() != nullptr;
                headless_close_window();
            }
        };
        std::string name = "grainpeek", file = path;
        char* argv[] = {name.data(), file.data(), nullptr};
        headless().frame_limit = 10000000;
        app_main(2, argv);
        state.SetIterationTime(took);
        total += took;
    }
    state.counters["seconds"] = total / double(state.iterations());
    state.counters["frames"] = double(frames) / double(state.iterations());
    state.counters["longest_gap_ms"] = longest;
    if (!scanned) state.SkipWithError("the scan did not end");
}
BENCHMARK(BM_texture_scan_frames)->Name("app/texture_scan_frames")->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

// 400 textures of 32 x 32 rgba16 texels (red across, green down, each its own blue), 1 KiB
// of random bytes between them.
std::vector<uint8_t> planted_textures() {
    std::vector<uint8_t> bytes;
    Rng rng{0x6A11u};
    for (uint32_t k = 0; k < 400; k++) {
        for (int i = 0; i < 1024; i++) bytes.push_back(uint8_t(rng.next()));
        for (uint32_t y = 0; y < 32; y++)
            for (uint32_t x = 0; x < 32; x++) {
                const uint32_t texel = x << 11 | y << 6 | (k % 32) << 1 | 1;
                bytes.push_back(uint8_t(texel >> 8));
                bytes.push_back(uint8_t(texel));
            }
    }
    return bytes;
}

void BM_textures_screen_frame(benchmark::State& state) {
    BenchFolder folder;
    std::string path = write_file(folder, "textures.bin", planted_textures());
    headless_reset();
    std::string name = "grainpeek";
    char* argv[] = {name.data(), path.data(), nullptr};
    if (app_start(2, argv) != 0) {
        state.SkipWithError("start-up failed");
        return;
    }
    // Frames until the scan has ended, then the screen in the middle of its gallery.
    while (!textures_shown_list()) {
        draw_frame();
        ui_end_frame(clock_ms());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const size_t count = textures_shown_list()->found.size();
    app.textures.open = true;
    app.textures.lists[-1].scroll_y = -int32_t(count / gallery_columns / 2) * row_pitch;
    ui_ctx.pointer_x = 300;
    ui_ctx.pointer_y = 300;
    for (auto _ : state) {
        draw_frame();
        ui_end_frame(clock_ms());
        benchmark::DoNotOptimize(app.framebuffer);
    }
    state.counters["textures"] = double(count);
    app_finish();
}
BENCHMARK(BM_textures_screen_frame)->Name("app/textures_screen_frame")->Unit(benchmark::kMicrosecond);

}  // namespace
