#include "palette/alpha_colors.h"

#include <cassert>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "sys/memory.h"

namespace {

constexpr uint32_t black = 0x00000000;
constexpr uint32_t white = 0xFFFFFF00;

// ---------------------------------------------------------------------------------------
// Lab averaging (D65 white, channel values taken as linear).

constexpr double lab_epsilon = 0.008856;
constexpr double lab_offset = 0.13793103448275862;  // 16 / 116

double lab_f(double t) { return t > lab_epsilon ? std::cbrt(t) : 7.787 * t + lab_offset; }

double lab_f_inverse(double v) { return v > 0.206893 ? v * v * v : (v - lab_offset) / 7.787; }

uint8_t to_channel(double value) {
    double v = std::round(255.0 * value);  // halves away from zero
    return uint8_t(v < 0.0 ? 0.0 : v > 255.0 ? 255.0 : v);
}

// ---------------------------------------------------------------------------------------
// Edge spreading.
//
// Passes of the plain rule ("every pixel with alpha above 1 colours its empty 4-neighbours,
// above/below/left/right, in row-major order; then every coloured pixel becomes a source")
// only ever change pixels next to those filled in the previous pass, so each pass here looks
// at that frontier alone. A pixel filled in a pass takes the colour of its first source in
// row-major order, which among its neighbours is the one above, then left, right, below; the
// pixel itself can check those, so the frontier needs no order. The work image has a border
// of one pixel that counts as done, which stands in for the clamped neighbours (a clamped
// neighbour is the pixel itself and never changes anything).
//
// States in the work image's alpha byte while spreading:
constexpr uint8_t state_empty = 0;
constexpr uint8_t state_claimed = 1;  // filled in the current pass
constexpr uint8_t state_source = 2;   // spreads in the current pass
constexpr uint8_t state_waiting = 3;  // alpha 1 from the start: spreads from the second pass
constexpr uint8_t state_done = 255;

// Growable list of work-image positions, through the caller's allocators.
struct PositionList {
    size_t* items = nullptr;
    size_t count = 0;
    size_t capacity = 0;
};

void list_push(PositionList& list, size_t value, ReallocFn reallocate) {
    if (list.count == list.capacity) {
        list.capacity = list.capacity ? list.capacity * 2 : 1024;
        list.items = static_cast<size_t*>(reallocate(list.items, list.capacity * sizeof(size_t)));
    }
    list.items[list.count++] = value;
}

// Spreads the colours of `work` (padded to `stride` pixels per row, border state_done) until
// no empty pixel is left. Alpha values of 2 or more start as sources, alpha 1 waits a pass.
void spread(uint8_t* work, size_t stride, size_t rows, ReallocFn reallocate, ReleaseFn release) {
    PositionList frontier, next, waiting;
    for (size_t y = 1; y + 1 < rows; y++) {
        for (size_t x = 1; x + 1 < stride; x++) {
            size_t i = y * stride + x;
            uint8_t& alpha = work[i * 4 + 3];
            if (alpha >= 2) {
                alpha = state_source;
                list_push(frontier, i, reallocate);
            } else if (alpha == 1) {
                alpha = state_waiting;
                list_push(waiting, i, reallocate);
            }
        }
    }
    // Above, left, right, below: also the row-major order of a target's sources.
    const std::ptrdiff_t step[4] = {-std::ptrdiff_t(stride), -1, 1, std::ptrdiff_t(stride)};
    bool first_pass = true;
    while (frontier.count > 0 || waiting.count > 0) {
        next.count = 0;
        for (size_t f = 0; f < frontier.count; f++) {
            size_t s = frontier.items[f];
            for (std::ptrdiff_t d : step) {
                size_t t = size_t(std::ptrdiff_t(s) + d);
                if (work[t * 4 + 3] == state_empty) {
                    work[t * 4 + 3] = state_claimed;
                    list_push(next, t, reallocate);
                }
            }
        }
        for (size_t n = 0; n < next.count; n++) {
            uint8_t* target = work + next.items[n] * 4;
            for (std::ptrdiff_t d : step) {
                const uint8_t* source = target + d * 4;
                if (source[3] == state_source) {
                    std::memcpy(target, source, 3);
                    break;
                }
            }
        }
        for (size_t f = 0; f < frontier.count; f++) work[frontier.items[f] * 4 + 3] = state_done;
        if (first_pass) {
            for (size_t w = 0; w < waiting.count; w++) list_push(next, waiting.items[w], reallocate);
            waiting.count = 0;
            first_pass = false;
        }
        for (size_t n = 0; n < next.count; n++) work[next.items[n] * 4 + 3] = state_source;
        std::swap(frontier, next);
    }
    release(frontier.items);
    release(next.items);
    release(waiting.items);
}

// A visible pixel is an edge pixel when a neighbour inside the image is invisible.
bool is_edge_pixel(const uint8_t* pixels, int32_t width, int32_t height, int32_t x, int32_t y) {
    auto invisible = [&](int32_t nx, int32_t ny) { return pixels[(size_t(ny) * size_t(width) + size_t(nx)) * 4 + 3] == 0; };
    return (y > 0 && invisible(x, y - 1)) || (y + 1 < height && invisible(x, y + 1)) ||
           (x > 0 && invisible(x - 1, y)) || (x + 1 < width && invisible(x + 1, y));
}

}  // namespace

void alpha_fill(uint8_t* pixels, size_t pixel_count, uint32_t color) {
    const uint8_t bytes[4] = {uint8_t(color >> 24), uint8_t(color >> 16), uint8_t(color >> 8), uint8_t(color)};
    for (size_t i = 0; i < pixel_count; i++) {
        uint8_t* p = pixels + i * 4;
        if (p[3] == 0) std::memcpy(p, bytes, 4);
    }
}

uint32_t alpha_average_color(const uint8_t* pixels, size_t pixel_count) {
    double sum_l = 0, sum_a = 0, sum_b = 0;
    size_t counted = 0;
    for (size_t i = 0; i < pixel_count; i++) {
        const uint8_t* p = pixels + i * 4;
        if (p[3] < 128) continue;
        double r = p[0] / 255.0, g = p[1] / 255.0, b = p[2] / 255.0;
        double x = (0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95045;
        double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
        double z = (0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08875;
        double fx = lab_f(x), fy = lab_f(y), fz = lab_f(z);
        sum_l += y > lab_epsilon ? 116.0 * fy - 16.0 : 903.3 * y;
        sum_a += 500.0 * (fx - fy);
        sum_b += 200.0 * (fy - fz);
        counted++;
    }
    if (counted == 0) return black;
    double l = sum_l / double(counted), a = sum_a / double(counted), bs = sum_b / double(counted);
    double t = (l + 16.0) / 116.0;
    double y = t * t * t;
    if (y <= lab_epsilon) y = l / 903.3;
    double fy = y > lab_epsilon ? std::cbrt(y) : 7.787 * y + lab_offset;
    double fx = a / 500.0 + fy;
    double fz = fy - bs / 200.0;
    double x = lab_f_inverse(fx) * 0.95045;
    double z = lab_f_inverse(fz) * 1.08875;
    uint8_t r = to_channel(3.240479 * x - 1.53715 * y - 0.498535 * z);
    uint8_t g = to_channel(-0.969256 * x + 1.875992 * y + 0.041556 * z);
    uint8_t b = to_channel(0.055648 * x - 0.204043 * y + 1.057311 * z);
    return uint32_t(r) << 24 | uint32_t(g) << 16 | uint32_t(b) << 8;
}

int32_t alpha_average(uint8_t* pixels, int32_t width, int32_t height, int32_t, ZeroAllocFn, ReallocFn,
                      ReleaseFn) {
    size_t count = size_t(width) * size_t(height);
    alpha_fill(pixels, count, alpha_average_color(pixels, count));
    return 1;
}

int32_t alpha_white(uint8_t* pixels, int32_t width, int32_t height, int32_t, ZeroAllocFn, ReallocFn, ReleaseFn) {
    alpha_fill(pixels, size_t(width) * size_t(height), white);
    return 1;
}

int32_t alpha_black(uint8_t* pixels, int32_t width, int32_t height, int32_t, ZeroAllocFn, ReallocFn, ReleaseFn) {
    alpha_fill(pixels, size_t(width) * size_t(height), black);
    return 1;
}

int32_t alpha_edge(uint8_t* pixels, int32_t width, int32_t height, int32_t limit, ZeroAllocFn zero_alloc,
                   ReallocFn reallocate, ReleaseFn release) {
    size_t w = size_t(width), h = size_t(height);
    size_t stride = w + 2, rows = h + 2;
    auto* work = static_cast<uint8_t*>(zero_alloc(stride * rows, 4));
    auto at = [&](size_t x, size_t y) { return work + ((y + 1) * stride + x + 1) * 4; };
    for (size_t x = 0; x < stride; x++) {
        work[x * 4 + 3] = state_done;
        work[((rows - 1) * stride + x) * 4 + 3] = state_done;
    }
    for (size_t y = 1; y + 1 < rows; y++) {
        work[(y * stride) * 4 + 3] = state_done;
        work[(y * stride + stride - 1) * 4 + 3] = state_done;
    }

    if (limit != 0) {
        // Only the edge pixels are sources, their colours reduced to `limit` together.
        size_t edge_count = 0;
        for (int32_t y = 0; y < height; y++) {
            for (int32_t x = 0; x < width; x++) {
                const uint8_t* p = pixels + (size_t(y) * w + size_t(x)) * 4;
                if (p[3] != 0 && is_edge_pixel(pixels, width, height, x, y)) {
                    std::memcpy(at(size_t(x), size_t(y)), p, 4);
                    edge_count++;
                }
            }
        }
        if (edge_count > 0) {
            auto* row = static_cast<uint8_t*>(zero_alloc(edge_count, 4));
            size_t n = 0;
            for (size_t y = 0; y < h; y++)
                for (size_t x = 0; x < w; x++)
                    if (at(x, y)[3] != 0) std::memcpy(row + 4 * n++, at(x, y), 4);
            OctreeQuantizer* q = quantizer_create(limit, nullptr, 0, zero_alloc, reallocate, release);
            quantizer_add_image(q, row, int32_t(edge_count), 1);
            quantizer_reduce(q);
            quantizer_destroy(q);
            n = 0;
            for (size_t y = 0; y < h; y++)
                for (size_t x = 0; x < w; x++)
                    if (at(x, y)[3] != 0) std::memcpy(at(x, y), row + 4 * n++, 4);
            release(row);
        }
    } else {
        for (size_t y = 0; y < h; y++) std::memcpy(at(0, y), pixels + y * w * 4, w * 4);
    }

    spread(work, stride, rows, reallocate, release);

    for (size_t y = 0; y < h; y++) {
        for (size_t x = 0; x < w; x++) {
            uint8_t* p = pixels + (y * w + x) * 4;
            if (p[3] == 0) std::memcpy(p, at(x, y), 3);
        }
    }
    release(work);
    return limit;
}

int32_t alpha_colors_apply(uint8_t* pixels, int32_t width, int32_t height, AlphaColorMode mode,
                           int32_t alpha_color_max) {
    assert(uint8_t(mode) < alpha_color_mode_count && "alpha colour mode out of range");
    if (!pixels || width <= 0 || height <= 0 || uint8_t(mode) >= alpha_color_mode_count) return 0;
    int32_t limit = alpha_color_max > alpha_color_limit_max ? alpha_color_limit_max
                    : alpha_color_max < 0                   ? 0
                                                            : alpha_color_max;
    size_t count = size_t(width) * size_t(height);

    uint8_t found[alpha_color_limit_max][3];
    int32_t found_count = 0;
    bool any_visible = false, any_invisible = false;
    for (size_t i = 0; i < count; i++) {
        const uint8_t* p = pixels + i * 4;
        if (p[3] != 0) {
            any_visible = true;
            continue;
        }
        any_invisible = true;
        if (found_count >= limit) continue;
        bool known = false;
        for (int32_t f = 0; f < found_count && !known; f++) known = std::memcmp(found[f], p, 3) == 0;
        if (!known) std::memcpy(found[found_count++], p, 3);
    }

    if (!any_invisible) return 0;
    if (!any_visible) {
        alpha_fill(pixels, count, black);
        return 1;
    }
    if (mode == AlphaColorMode::image) {
        if (limit == 0 || found_count < limit) return found_count;
        mode = AlphaColorMode::edge;
    }
    if (mode == AlphaColorMode::edge && limit == 1) mode = AlphaColorMode::average;
    return alpha_generators[uint8_t(mode)](pixels, width, height, limit, calloc_or_die, realloc_or_die, std::free);
}
