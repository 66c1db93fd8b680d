/*
 * Clips and writes pixels straight into the framebuffer that ui_ctx points to, and manages the
 * image objects copied there. Colours are turned into stored words once, when an image is created
 * or a fill starts, so the inner loops only move finished words. Images are called through their
 * function slots, and registered ones form a linked list headed in ui_ctx, which is emptied in one
 * go.
 */
#include "ui/draw.h"

#include <cstdlib>
#include <new>

#include "sys/memory.h"
#include "ui/context.h"

// Both edges are excluded: with x = 10 and w = 3 only columns 11 and 12 count, so a rectangle of
// width or height 1 contains no point.
bool ui_point_in(Rect r, int32_t px, int32_t py) {
    return r.x < px && px < r.x + r.w && r.y < py && py < r.y + r.h;
}

bool ui_rects_overlap(Rect a, Rect b) {
    return a.x <= b.x + b.w && b.x <= a.x + a.w && a.y <= b.y + b.h && b.y <= a.y + a.h;
}

Surface surface_wrap(uint32_t* pixels, int32_t width, int32_t height) {
    Surface s;
    s.width = width;
    s.height = height;
    s.pitch = width * s.format.bytes_per_pixel;
    s.pixels = pixels;
    return s;
}

namespace {

void image_destroy(UiImage* image) {
    std::free(image->surface.pixels);
    delete image;
}

// The keyed copy. Origins left of or above either surface are clipped too, so that a blit
// never reads or writes outside the two pixel arrays.
void image_blit(UiImage* image, Rect src, Rect dst) {
    const Surface* fb = ui_ctx.framebuffer;
    const Surface& img = image->surface;
    if (!fb || !fb->pixels) return;
    int32_t w = src.w;
    // Only the right and bottom overruns shorten the copy. Negative origins are skipped row by row
    // and pixel by pixel in the loops, so the visible part keeps its place.
    if (src.x + w > img.width) w = img.width - src.x;
    if (dst.x + w > fb->width) w = fb->width - dst.x;
    int32_t h = src.h;
    if (src.y + h > img.height) h = img.height - src.y;
    int32_t hd = dst.h;
    if (dst.y + hd > fb->height) hd = fb->height - dst.y;
    if (hd < h) h = hd;
    if (w <= 0 || h <= 0) return;
    const int32_t shear = ui_ctx.shear_rows;
    const int32_t stride = fb->pitch / fb->format.bytes_per_pixel;
    for (int32_t i = 0; i < h; ++i) {
        const int32_t sy = src.y + i, dy = dst.y + i;
        if (sy < 0 || dy < 0) continue;
        // With shear 4, rows 0 to 3 stay put and rows 4 to 7 move one pixel. Counting from i keeps
        // the slant the same when top rows are clipped.
        const int32_t shift = shear > 0 ? i / shear : 0;
        const uint32_t* in = img.pixels + size_t(sy) * size_t(img.width);
        uint32_t* out = fb->pixels + size_t(dy) * size_t(stride);
        for (int32_t j = 0; j < w; ++j) {
            const int32_t sx = src.x + j, dx = dst.x + shift + j;
            // The right edge is tested again because w was cut without the shift.
            if (sx < 0 || dx < 0 || dx >= fb->width) continue;
            const uint32_t word = in[sx];
            if (word != 0) out[dx] = word;
        }
    }
}

}  // namespace

UiImage* ui_image_create(const uint32_t* pixels, int32_t width, int32_t height) {
    if (width < 1 || height < 1 || !pixels) return nullptr;
    const size_t count = size_t(width) * size_t(height);
    if (count > SIZE_MAX / sizeof(uint32_t)) return nullptr;
    auto* copy = static_cast<uint32_t*>(std::malloc(count * sizeof(uint32_t)));
    if (!copy) die_out_of_memory();
    for (size_t i = 0; i < count; ++i) copy[i] = ui_stored_pixel(pixels[i]);
    auto* image = new (std::nothrow) UiImage;
    if (!image) {
        // No image owns the copy yet, so it must be released here.
        std::free(copy);
        return nullptr;
    }
    image->destroy = image_destroy;
    image->blit = image_blit;
    image->surface = surface_wrap(copy, width, height);
    return image;
}

void ui_image_destroy(UiImage* image) {
    if (image) image->destroy(image);
}

void ui_image_blit(UiImage* image, Rect src, Rect dst) {
    if (image) image->blit(image, src, dst);
}

void ui_register_image(UiImage* image) {
    if (!image) return;
    // The link lives inside the image, so an image may be registered only once; a second time
    // would break the chain.
    image->registry_link = ui_ctx.image_registry;
    ui_ctx.image_registry = image;
}

void ui_destroy_images() {
    UiImage* image = ui_ctx.image_registry;
    ui_ctx.image_registry = nullptr;
    while (image) {
        // Read the link first, since destroy frees the image that holds it.
        UiImage* next = image->registry_link;
        if (image == ui_ctx.font_sheet) ui_ctx.font_sheet = nullptr;
        image->destroy(image);
        image = next;
    }
}

void ui_fill_rect(Rect r, uint32_t color) {
    const Surface* fb = ui_ctx.framebuffer;
    if (r.w <= 0 || r.h <= 0 || !fb || !fb->pixels) return;
    // 64-bit edges: a huge rectangle must not overflow while it is clipped.
    int64_t x0 = r.x, y0 = r.y, x1 = int64_t(r.x) + r.w, y1 = int64_t(r.y) + r.h;
    if (x0 < 0) x0 = 0;
    if (y0 < 0) y0 = 0;
    if (x1 > fb->width) x1 = fb->width;
    if (y1 > fb->height) y1 = fb->height;
    if (x0 >= x1 || y0 >= y1) return;
    const uint32_t word = ui_stored_pixel(color);
    const size_t stride = size_t(fb->pitch / fb->format.bytes_per_pixel);
    for (int64_t y = y0; y < y1; ++y) {
        uint32_t* row = fb->pixels + size_t(y) * stride;
        for (int64_t x = x0; x < x1; ++x) row[x] = word;
    }
}

uint32_t blend_color(uint32_t base, uint32_t over) {
    // The alpha of base is ignored. Alpha 0x80 gives x of about 0.499, so white over black yields
    // 127 per channel.
    const double x = double(0.0039f) * double(over & 0xFFu);
    uint32_t out = 0xFFu;
    for (int shift = 24; shift >= 8; shift -= 8) {
        const double o = double((over >> shift) & 0xFFu), b = double((base >> shift) & 0xFFu);
        const auto channel = static_cast<uint32_t>(x * o + (1.0 - x) * b);
        out |= (channel & 0xFFu) << shift;
    }
    return out;
}
