// One drawn frame of the main screen, on the headless backend, with a file loaded: with the
// previews decoded again or not, and with the pointer over a preview (the status bar then
// describes the texel under it) or away from them.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/app_state.h"
#include "bench/bench_support.h"
#include "window/headless.h"
#include "window/platform.h"

namespace {

void app_draw_main_screen(benchmark::State& state) {
    BenchFolder folder;
    std::string path = folder.file("frame.bin");
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::vector<unsigned char> bytes(1 << 20);
        for (size_t i = 0; i < bytes.size(); i++) bytes[i] = static_cast<unsigned char>(i * 2654435761u >> 24);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    headless_reset();
    std::string name = "grainpeek";
    char* argv[] = {name.data(), path.data(), nullptr};
    if (app_start(2, argv) != 0) {
        state.SkipWithError("start-up failed");
        return;
    }
    bool decode = state.range(0) != 0;
    ui_ctx.pointer_x = state.range(1) ? 200 : 630;  // over the 64x64 preview, or the palette pane's corner
    ui_ctx.pointer_y = state.range(1) ? 130 : 5;
    for (auto _ : state) {
        if (decode) app.view.view_dirty = app.palette.palette_dirty = true;
        draw_frame();
        ui_end_frame(clock_ms());
        benchmark::DoNotOptimize(app.framebuffer);
    }
    app_finish();
}
BENCHMARK(app_draw_main_screen)
    ->Name("app/main_screen_frame")
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"decode", "pointer_over_preview"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
