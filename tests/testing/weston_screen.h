// Reading weston's output back and pointing into it, for the tests that run a program on
// weston (tests/window/run_wayland_test.sh): its output is an X window of the test's X server.
#pragma once

#ifndef _WIN32
#include <cstdint>
#include <string>
#include <vector>

// What an X window shows, as 0xRRGGBB.
struct Screen {
    int width = 0, height = 0;
    std::vector<uint32_t> rgb;
    uint32_t at(int x, int y) const { return rgb[size_t(y) * size_t(width) + size_t(x)]; }
    explicit operator bool() const { return !rgb.empty(); }
};

// The pixels of X window `window` (an X id); empty when they cannot be read.
Screen read_screen(const std::string& window);

// Where the `width`-pixel-wide picture `rgb` (0xRRGGBB, at least `rows` rows) stands on
// `screen`, judged by its first `rows` rows; false when it is nowhere.
bool find_picture(const Screen& screen, const uint32_t* rgb, int width, int rows, int* x, int* y);

// The close button of the title bar GTK draws above a window content that starts at
// (left, top) and is `width` wide, in the active window's colours: the middle of the dark
// pixels at the right end of the light rows above it. False when there is none.
bool find_close_button(const Screen& screen, int left, int top, int width, int* x, int* y);

// weston's X11 backend passes pointer motion on as relative moves, which can drift from where
// the X pointer is; entering its output from outside sets the place again. These are the
// xdotool arguments for such an entry at point (x, y) of an output standing at (0, 0).
std::string enter_at(int x, int y);
#endif
