/*
 * Pictures an X window with command-line tools and searches its pixels for places to point at.
 * Both searches scan the Screen that read_screen fills, and the points they find count from its
 * top left corner. The output must therefore stand at (0, 0) for enter_at to take them unchanged.
 */
#include "tests/testing/weston_screen.h"

#ifndef _WIN32
#include <cstdio>

#include "tests/testing/test_support.h"

Screen read_screen(const std::string& window) {
    Screen screen;
    TempDir dir;
    std::string file = dir.file("screen.rgb");
    CommandResult info = run_command("xwininfo -id " + window + " 2>/dev/null | sed -n 's/^  Width: //p; s/^  Height: //p'");
    if (std::sscanf(info.out.c_str(), "%d %d", &screen.width, &screen.height) != 2) return Screen{};
    if (run_command("timeout 30 import -window " + window + " -depth 8 rgb:" + shell_quote(file) + " 2>/dev/null").status != 0)
        return Screen{};
    std::vector<uint8_t> bytes = read_bytes(file);
    // at() checks no bounds, so the size must match exactly: 640x480 needs 921600 bytes.
    if (bytes.size() != size_t(screen.width) * size_t(screen.height) * 3) return Screen{};
    for (size_t i = 0; i + 2 < bytes.size(); i += 3) screen.rgb.push_back(uint32_t(bytes[i]) << 16 | bytes[i + 1] << 8 | bytes[i + 2]);
    return screen;
}

bool find_picture(const Screen& screen, const uint32_t* rgb, int width, int rows, int* x, int* y) {
    for (int oy = 0; oy + rows <= screen.height; oy++)
        for (int ox = 0; ox + width <= screen.width; ox++) {
            bool same = true;
            // The top byte of a picture word is masked off, as screen pixels hold only 24 bits.
            for (int ry = 0; ry < rows && same; ry++)
                for (int rx = 0; rx < width && same; rx++) same = screen.at(ox + rx, oy + ry) == (rgb[size_t(ry) * size_t(width) + size_t(rx)] & 0xFFFFFF);
            if (same) {
                *x = ox;
                *y = oy;
                return true;
            }
        }
    return false;
}

bool find_close_button(const Screen& screen, int left, int top, int width, int* x, int* y) {
    auto light = [](uint32_t p) { return (p >> 16 & 0xFF) > 0xA0 && (p >> 8 & 0xFF) > 0xA0 && (p & 0xFF) > 0xA0; };
    auto dark = [](uint32_t p) { return (p >> 16 & 0xFF) < 0x80 && (p >> 8 & 0xFF) < 0x80 && (p & 0xFF) < 0x80; };
    if (!screen || left < 0 || left + width > screen.width || top > screen.height || width < 60) return false;
    long sum_x = 0, sum_y = 0, n = 0;
    // Climbs from the row above the content until the pixel 4 in from the left is no longer light,
    // so dark pixels above the title bar don't count.
    for (int sy = top - 1; sy >= 0 && light(screen.at(left + 4, sy)); sy--)
        for (int sx = left + width - 60; sx < left + width; sx++)
            if (dark(screen.at(sx, sy))) {
                sum_x += sx;
                sum_y += sy;
                n++;
            }
    // This also keeps the divisions below from dividing by zero.
    if (n < 4) return false;
    *x = int(sum_x / n);
    *y = int(sum_y / n);
    return true;
}

// (1100, 900) must lie outside the output, or the second move enters nothing.
std::string enter_at(int x, int y) {
    return "mousemove 1100 900 sleep 0.05 mousemove --sync " + std::to_string(x) + " " + std::to_string(y);
}
#endif
