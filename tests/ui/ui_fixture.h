// Drives real toolkit frames without a display: input goes through the installed
// WindowEvents handlers of a fake window, a frame draws into a 640 x 616 framebuffer, and
// ui_end_frame closes it, as the application's frame loop does.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/testing/test_support.h"
#include "ui/input.h"
#include "ui/ui.h"

// The fake window of tests/ui/fake_window.cpp.
struct FbWindow {
    WindowEvents events;
    PresentationRect presentation{0, 0, 640, 616};
    int client_w = 640, client_h = 616;
};

// The clipboard of tests/ui/fake_window.cpp (empty: no text on it).
extern std::string fake_clipboard;

class UiFixture : public ::testing::Test {
protected:
    static constexpr int fb_w = 640, fb_h = 616;
    std::vector<uint32_t> pixels = std::vector<uint32_t>(size_t(fb_w) * fb_h, 0);
    Surface fb{};
    FbWindow window{};
    std::atomic<int32_t> redraw{1};
    int32_t now_ms = 0;
    bool owed = false;  // what the last frame's ui_end_frame returned

    void SetUp() override {
        fb = surface_wrap(pixels.data(), fb_w, fb_h);
        ASSERT_EQ(ui_init(&fb), nullptr);
        input_install_handlers(&window, &ui_ctx, &redraw);
    }
    void TearDown() override {
        ui_shutdown();
        fake_clipboard.clear();
    }

    // One frame as the frame loop draws it: root reset, the caller's panes, end of frame.
    void frame(const std::function<void()>& draw) {
        ui_ctx.root_clip = Rect{0, 0, fb_w, fb_h};
        ui_ctx.pad_x = 8;
        ui_ctx.pad_y = 8;
        draw();
        owed = ui_end_frame(now_ms);
    }

    // Input through the handlers, as the window layer would deliver it.
    void move(int x, int y) { window.events.on_mouse_move(&window, x, y); }
    void button(int window_button, bool pressed) { window.events.on_mouse_button(&window, window_button, 0, pressed); }
    void press() { button(1, true); }
    void release() { button(1, false); }
    void click_at(int x, int y) { move(x, y); press(); release(); }
    void wheel(float dy) { window.events.on_wheel(&window, 0, 0.0f, dy); }
    void key(int code, int modifiers = 0) { window.events.on_key(&window, code, modifiers, 1); }
    void type(const char* keys) {
        for (const char* k = keys; *k; ++k) {
            const char ch = *k;
            if (ch >= 'a' && ch <= 'z') key(ch - 'a' + 'A');
            else if (ch >= 'A' && ch <= 'Z') key(ch, mod_shift);
            else if (ch == '+') key('=', mod_shift);
            else key(ch);
        }
    }
    // A drop of `paths`, as the window layer delivers it: each path followed by a zero byte,
    // the list ended by an empty string.
    void drop(const std::vector<std::string>& paths, int x, int y) {
        window.events.on_drop(&window, drop_list(paths).c_str(), x, y);
    }
    void pointer_outside(int x, int y) { window.events.on_pointer_outside(&window, x, y); }

    // Colour 0xRRGGBBAA of a framebuffer pixel.
    uint32_t at(int x, int y) const { return ui_color_of_pixel(pixels[size_t(y) * fb_w + size_t(x)]); }
    uint32_t stored_at(int x, int y) const { return pixels[size_t(y) * fb_w + size_t(x)]; }
    void clear(uint32_t color = 0) { std::fill(pixels.begin(), pixels.end(), ui_stored_pixel(color)); }
    // Number of pixels of the rectangle that hold `color`.
    int count(Rect r, uint32_t color) const {
        int n = 0;
        for (int y = r.y; y < r.y + r.h; ++y)
            for (int x = r.x; x < r.x + r.w; ++x) n += at(x, y) == color;
        return n;
    }
};
