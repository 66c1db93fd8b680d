// The viewer's frame cost: decoding 256 x 256 texels and drawing the ten views, inside the
// real program on the headless backend. A decoding frame must stay far under 100 ms.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/app_state.h"
#include "bench/bench_support.h"
#include "window/headless.h"

namespace {

std::string write_fixture(const BenchFolder& folder) {
    const std::string path = folder.file("viewer.bin");
    std::vector<uint8_t> bytes(1 << 20);
    uint32_t state = 0x2545F491u;
    for (uint8_t& b : bytes) {
        state = state * 1664525u + 1013904223u;
        b = uint8_t(state >> 24);
    }
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    return path;
}

// Runs the program on a 1 MiB file with `codec` and, once it has settled, draws frames of the
// main screen in the benchmark loop; `decode` marks the previews out of date before each.
void run_frames(benchmark::State& state, int codec, bool decode) {
    BenchFolder folder;
    std::string path = write_fixture(folder);
    std::string program = "grainpeek";
    char* argv[] = {program.data(), path.data(), nullptr};
    headless_reset();
    bool measured = false;
    headless().script = [&](FbWindow*, const uint32_t*) {
        if (measured || app.redraw_frames.load() != 0 || app.view.view_dirty || app.palette.palette_dirty) return;
        app.view.view_codec = codec;
        app.view.blend_choice = 0;
        app.view.texture_offset = 0x100;
        for (auto _ : state) {
            app.view.view_dirty = decode;
            draw_frame();
            benchmark::DoNotOptimize(app.framebuffer[640 * 100 + 100]);
        }
        measured = true;
        headless_close_window();
    };
    app_main(2, argv);
    headless().script = nullptr;
}

void BM_decode_and_draw_all_ten_views(benchmark::State& state) {
    run_frames(state, int(state.range(0)), true);
    state.SetLabel(codec_catalogue[state.range(0)].name);
}
BENCHMARK(BM_decode_and_draw_all_ten_views)->Arg(codec_rgba32)->Arg(codec_ci8)->Arg(codec_i4)->Unit(benchmark::kMillisecond);

void BM_draw_all_ten_views_without_decoding(benchmark::State& state) {
    run_frames(state, codec_rgba32, false);
}
BENCHMARK(BM_draw_all_ten_views_without_decoding)->Unit(benchmark::kMillisecond);

}  // namespace
