// Pixel layer of the toolkit: rectangles, surfaces, image objects, fills and keyed blits.
//
// Colours passed around are 0xRRGGBBAA. Pixels stored in a Surface are 0xAARRGGBB words
// (bytes blue, green, red, alpha in memory), the order the window layer presents; a colour
// becomes a stored pixel by rotating it right by 8 bits (ui_stored_pixel). Alpha is stored
// but never blended. Every fill and blit targets the framebuffer Surface given to ui_init
// (ui/context.h) and is clipped to it; there is no other drawing primitive.
#pragma once

#include <cstdint>

// A rectangle in framebuffer pixels; (x, y) is the top-left corner, y grows downwards.
struct Rect {
    int32_t x = 0, y = 0, w = 0, h = 0;
};

// A point in framebuffer pixels.
struct UiPoint {
    int32_t x = 0, y = 0;
};

// The strict point rule used by every pointer test of the toolkit: (px, py) is inside r when
// r.x < px < r.x + r.w and r.y < py < r.y + r.h (the left column and top row do not count).
bool ui_point_in(Rect r, int32_t px, int32_t py);
inline bool ui_point_in(Rect r, UiPoint p) { return ui_point_in(r, p.x, p.y); }

// Inclusive overlap test: each rectangle's left edge is at most the other's right edge (x + w),
// and the same vertically. Touching rectangles overlap.
bool ui_rects_overlap(Rect a, Rect b);

// Stored order of the one pixel format: 32 bits, masks blue 0xFF, green 0xFF00, red 0xFF0000,
// alpha 0xFF000000. Every Surface carries the same record.
struct PixelFormat {
    uint8_t bits_per_pixel = 32;
    uint8_t bytes_per_pixel = 4;
    uint32_t masks[4] = {0x000000FFu, 0x0000FF00u, 0x00FF0000u, 0xFF000000u};  // b, g, r, a
    uint8_t losses[4] = {0, 0, 0, 0};
    uint8_t shifts[4] = {0, 8, 16, 24};
};

// A pixel image: width x height stored words, row 0 first, pitch = width x 4 bytes (no
// padding). A wrapped Surface (the framebuffer) does not own its pixels; the Surface inside a
// UiImage owns its pixels.
struct Surface {
    PixelFormat format;
    int32_t width = 0;
    int32_t height = 0;
    int32_t pitch = 0;
    uint32_t* pixels = nullptr;
};

// colour 0xRRGGBBAA -> stored word 0xAARRGGBB.
constexpr uint32_t ui_stored_pixel(uint32_t color) { return (color >> 8) | (color << 24); }
// stored word 0xAARRGGBB -> colour 0xRRGGBBAA (for tests and for reading pixels back).
constexpr uint32_t ui_color_of_pixel(uint32_t stored) { return (stored << 8) | (stored >> 24); }

// Wraps `pixels` (width x height stored words, owned by the caller, must outlive the Surface)
// without copying: the standard PixelFormat, pitch = width x 4. Used for the framebuffer.
Surface surface_wrap(uint32_t* pixels, int32_t width, int32_t height);

struct UiImage;
using UiImageDestroyFn = void (*)(UiImage* image);
using UiImageBlitFn = void (*)(UiImage* image, Rect src, Rect dst);

// An image object that can be copied into the framebuffer with a colour key. The two
// operations are slots so the toolkit calls them without knowing the image's kind.
struct UiImage {
    UiImageDestroyFn destroy = nullptr;  // releases the object, its Surface and pixels
    UiImageBlitFn blit = nullptr;        // copies part of the image into the framebuffer
    UiImage* registry_link = nullptr;    // next image of the toolkit's image_registry
    Surface surface;                     // owned
};

// Makes an image from width x height colours 0xRRGGBBAA (copied and converted to stored
// order; the caller keeps its array). Returns null when width or height is below 1, pixels is
// null or the size cannot be addressed, or when the UiImage record cannot be allocated. When
// the pixel copy cannot be allocated the program ends through die_out_of_memory.
UiImage* ui_image_create(const uint32_t* pixels, int32_t width, int32_t height);

// Releases an image made by ui_image_create (through its destroy slot). Null is ignored. Do
// not destroy a registered image this way; ui_destroy_images does that.
void ui_image_destroy(UiImage* image);

// Copies the source rectangle of the image to the framebuffer at dst. The copied width is
// src.w, cut so it stays inside the image from src.x and inside the framebuffer from dst.x;
// the copied height is the smaller of src.h (cut to the image) and dst.h (cut to the
// framebuffer). dst.w plays no part. A source word 0 is transparent; every other word is
// stored unchanged. With shear_rows N > 0 (UiContext), row i moves i / N pixels right and
// pixels pushed past the right edge are dropped. Negative source or destination origins are
// clipped as well (nothing is read or written outside either surface).
void ui_image_blit(UiImage* image, Rect src, Rect dst);

// Adds the image to the toolkit's image_registry; the toolkit owns it from then on.
void ui_register_image(UiImage* image);
// Destroys every registered image and empties the registry (at exit).
void ui_destroy_images();

// Fills r, clipped to the framebuffer, with the colour converted to stored order (alpha
// written as it is, nothing blended). Width or height of 0 or less draws nothing. The
// toolkit's fill_hook is set to this function by ui_init.
void ui_fill_rect(Rect r, uint32_t color);

// Mixes `over` onto `base`: x = 0.0039f x (over & 0xFF) in double precision; each of red,
// green and blue = x * over + (1 - x) * base, truncated; alpha 0xFF. Note the factor is
// 0.0039 x alpha, not alpha / 255: blend_color(0x000000FF, 0xFFFFFFFF) is 0xFDFDFDFF.
uint32_t blend_color(uint32_t base, uint32_t over);
