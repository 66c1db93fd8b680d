// Driving the real program for the viewer's GUI tests: the frame loop on the headless
// backend, input given step by step, pixels read back from the presented frame.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/app.h"
#include "codec/codec.h"
#include "ui/draw.h"
#include "window/headless.h"

// One step of a run: it looks at the state and the last frame, and injects input.
using Step = std::function<void()>;

// Runs the program with `args` after the program name and performs the steps in order, each
// once the previous one has been fully drawn (no frame owed, previews decoded); the window
// closes after the last step. Returns app_main's status. Resets the headless backend first,
// so queue dialog and box answers inside the steps (or after calling this with no steps).
int run_steps(const std::vector<std::string>& args, const std::vector<Step>& steps);

// The window-layer mouse buttons (headless_mouse_button).
inline constexpr int mouse_left = 1;
inline constexpr int mouse_right = 2;

// Colour 0xRRGGBBAA of the last presented frame at (x, y).
inline uint32_t frame_color(int x, int y) { return ui_color_of_pixel(headless_pixel(x, y)); }

// Stored word (0xAARRGGBB) of an RGBA pixel, as the previews draw it.
inline uint32_t stored_of_rgba(const uint8_t* p) {
    return uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

// A test file: 256 distinct rgba16 palette entries at 0 (entry i = (i * 257) ^ 0x1234, alpha
// bit included, so every entry decodes to a different colour), then `size` - 512 bytes of a
// fixed pseudo-random pattern.
std::vector<uint8_t> fixture_bytes(uint32_t size);

// The texture previews' geometry, as a user sees it: frame and texture size of each view in
// drop-down-independent order (sidebar, 64x64, 32x64, 16x32, 16x16, 64x32, 32x32, 8x16, 8x8).
struct ViewBox {
    Rect frame;
    int32_t width, height;
};
extern const ViewBox fixed_views[9];

// Writes the last presented frame as a PNG named `name` into the folder named by the
// environment variable GRAINPEEK_SCREENSHOTS, when it is set (for looking at a run).
void save_screenshot(const std::string& name);

// A point well inside a frame.
inline UiPoint inside(Rect r) { return UiPoint{r.x + r.w / 2, r.y + r.h / 2}; }

// Clicks a point (move, press, release with the left button).
inline void click_at(UiPoint p) { headless_click(p.x, p.y); }

// The image action dialog's three buttons, for a dialog opened by a click at `opened_at`.
UiPoint dialog_export_button(UiPoint opened_at);
UiPoint dialog_import_button(UiPoint opened_at);
UiPoint dialog_cancel_button(UiPoint opened_at);
UiPoint dialog_pack_button(UiPoint opened_at);  // "Export for Texture Pack", below Cancel
