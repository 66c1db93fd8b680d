// Running the real program on the headless backend: start-up, frame loop and exit, with a
// script of input per frame.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "app/app.h"
#include "app/textures_screen.h"
#include "sys/png.h"
#include "tests/testing/test_support.h"
#include "ui/text.h"
#include "window/headless.h"

// Frames in the script are loop iterations: the script is called once per window_update, and
// an iteration presents twice (once paced, once after drawing).
struct AppRun {
    int status = -1;
    std::vector<uint32_t> frame;  // the last presented framebuffer
};

// Runs app_main with "grainpeek" and `args`, calling `step(n)` at the n-th window_update
// (n from 1). The window closes after `close_after` updates.
inline AppRun run_app(const std::vector<std::string>& args, std::function<void(int64_t)> step, int64_t close_after) {
    std::vector<std::string> storage = {"grainpeek"};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);
    headless().script = [step, close_after](FbWindow*, const uint32_t*) {
        int64_t n = headless().frames;
        if (step) step(n);
        if (n >= close_after) headless_close_window();
    };
    AppRun run;
    run.status = app_main(int(storage.size()), argv.data());
    run.frame = headless().frame;
    return run;
}

// A script of steps that waits for background jobs: while a job or the texture scan runs,
// each frame sleeps a millisecond of real time (the worker is a real thread) and no step is
// taken; otherwise step k runs `wait` frames after step k - 1. After the last step the
// window is closed.
struct JobAwareScript {
    struct Step {
        int64_t wait;
        std::function<void()> act;
    };
    std::vector<Step> steps;
    size_t next = 0;
    int64_t frames_since = 0;
    void operator()(int64_t) {
        if (app.pending_job.entry || textures_scan_running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return;
        }
        if (++frames_since < (next < steps.size() ? steps[next].wait : 4)) return;
        frames_since = 0;
        if (next < steps.size())
            steps[next++].act();
        else
            headless_close_window();
    }
};

// Writes the last frame of a run as a PNG into the folder named by GRAINPEEK_SCREENSHOTS,
// when it is set, for looking at it.
inline void save_frame(const AppRun& run, const std::string& name) { save_screenshot_png(name, run.frame, 640, 616); }

// Framebuffer pixel of a run as a colour 0xRRGGBBAA.
inline uint32_t frame_color(const AppRun& run, int x, int y) {
    uint32_t stored = run.frame[size_t(y) * 640 + size_t(x)];
    return (stored << 8) | (stored >> 24);
}

// Whether `text` is drawn in the frame with its top-left corner at (x, y): every pixel of
// its glyphs white, every other pixel of its cells not.
inline bool shows_text(const std::vector<uint32_t>& frame, int x, int y, const std::string& text) {
    for (size_t i = 0; i < text.size(); i++) {
        const int glyph = static_cast<unsigned char>(text[i]) - font_first_char;
        for (int row = 0; row < font_cell_h; row++)
            for (int column = 0; column < font_cell_w; column++) {
                const bool ink = (font_bits[size_t(row * font_char_count + glyph)] >> (7 - column)) & 1;
                const uint32_t pixel = frame[size_t(y + row) * 640 + size_t(x) + 8 * i + size_t(column)];
                if (ink != (pixel == 0xFFFFFFFFu)) return false;
            }
    }
    return true;
}

