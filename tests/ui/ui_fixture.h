// Drives real toolkit frames without a display: input is recorded with the ui_input_* calls
// the application's window handlers make, a frame draws into a 640 x 616 framebuffer, and
// ui_end_frame closes it, as the application's frame loop does.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/testing/test_support.h"
#include "ui/input.h"
#include "ui/ui.h"

// The clipboard the value boxes see in these tests: one text (empty: no text on it).
inline std::string fake_clipboard;
inline char* fake_clipboard_get() {
    if (fake_clipboard.empty()) return nullptr;
    auto* text = static_cast<char*>(std::malloc(fake_clipboard.size() + 1));
    std::memcpy(text, fake_clipboard.c_str(), fake_clipboard.size() + 1);
    return text;
}
inline int fake_clipboard_set(const char* text, size_t length) {
    fake_clipboard.assign(text ? text : "", length);
    return 0;
}

class UiFixture : public ::testing::Test {
protected:
    static constexpr int fb_w = 640, fb_h = 616;
    std::vector<uint32_t> pixels = std::vector<uint32_t>(size_t(fb_w) * fb_h, 0);
    Surface fb{};
    int32_t now_ms = 0;
    bool owed = false;  // what the last frame's ui_end_frame returned

    void SetUp() override {
        fb = surface_wrap(pixels.data(), fb_w, fb_h);
        ASSERT_EQ(ui_init(&fb), nullptr);
        ui_ctx.clipboard = UiClipboard{.get_text = fake_clipboard_get, .set_text = fake_clipboard_set};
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

    // Input as the application's window handlers record it. Buttons are the GUI's: 1 left,
    // 2 middle, 3 right.
    void move(int x, int y) { ui_input_pointer(&ui_ctx, x, y); }
    void button(int gui_button, bool pressed) { ui_input_button(&ui_ctx, pressed ? gui_button : 0); }
    void press() { button(1, true); }
    void release() { button(1, false); }
    void click_at(int x, int y) { move(x, y); press(); release(); }
    void wheel(float dy) { ui_input_wheel(&ui_ctx, 0.0f, dy); }
    void key(EditKey k) { ui_input_edit_key(&ui_ctx, k); }
    void type(const char* text) {
        for (const char* k = text; *k; ++k) ui_input_char(&ui_ctx, *k);
    }
    // A drop of `paths`, as the window layer delivers it: each path followed by a zero byte,
    // the list ended by an empty string.
    void drop(const std::vector<std::string>& paths, int x, int y) { ui_input_drop(&ui_ctx, drop_list(paths).c_str(), x, y); }
    void pointer_outside(int x, int y) { ui_input_pointer_outside(&ui_ctx, x, y); }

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
