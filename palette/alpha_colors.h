// Alpha colours: the red, green and blue given to invisible pixels before encoding.
//
//   1. Modes        AlphaColorMode, alpha_color_mode_names, alpha_color_limit_max
//   2. Driver       alpha_colors_apply
//   3. Generators   alpha_fill, alpha_edge, alpha_average, alpha_white, alpha_black,
//                   alpha_generators
//
// A pixel whose alpha is exactly 0 is invisible; its colour still reaches the texture data and
// shows as an outline when the texture is filtered. Only the red, green and blue of invisible
// pixels are ever rewritten; every visible pixel and every alpha byte is left as it was.
// Pixels are 8-bit R, G, B, A, rows without gaps (RgbaImage). Nothing here keeps state.
#pragma once

#include <cstdint>

#include "palette/quantizer.h"

// ---------------------------------------------------------------------------------------
// 1. Modes, in the order of the "AlphaColor:" drop-down.

enum class AlphaColorMode : uint8_t {
    edge = 0,     // colours of the visible pixels bordering invisible ones, spread outward
    average = 1,  // one colour: the mean (in Lab) of the pixels with alpha 128 or more
    white = 2,
    black = 3,
    image = 4,    // keep the image's own invisible colours, or fall back to edge
};

inline constexpr int alpha_color_mode_count = 5;
inline constexpr const char* alpha_color_mode_names[alpha_color_mode_count] = {
    "edge", "average", "white", "black", "image",
};

// "AlphaColorMax:" values above this act as this.
inline constexpr int32_t alpha_color_limit_max = 8;

// ---------------------------------------------------------------------------------------
// 2. Driver.

// Gives the invisible pixels of `pixels` (width x height) their colours by `mode` and returns
// the number of alpha colours used (0 or more), for the palette slots a colour-indexed
// texture must reserve. `alpha_color_max` is the "AlphaColorMax:" value, capped at 8; callers
// that do not limit alpha colours pass 0 (then "edge" spreads unreduced colours and "image"
// keeps the image's colours). An image without invisible pixels is untouched (result 0); one
// without visible pixels becomes black in every mode (result 1). Memory comes from
// calloc_or_die / realloc_or_die, so the call cannot fail. Null pixels or a width or height of
// 0 or less do nothing and return 0; `mode` must be one of the five values.
int32_t alpha_colors_apply(uint8_t* pixels, int32_t width, int32_t height, AlphaColorMode mode,
                           int32_t alpha_color_max);

// ---------------------------------------------------------------------------------------
// 3. Generators. Each takes an image holding both visible and invisible pixels (the driver
// checks this; "edge" relies on it), the alpha limit k (0 to 8), and the allocators, and
// returns the number of alpha colours used.

using AlphaGeneratorFn = int32_t (*)(uint8_t* pixels, int32_t width, int32_t height, int32_t limit,
                                     ZeroAllocFn zero_alloc, ReallocFn reallocate, ReleaseFn release);

// Every one of `pixel_count` pixels whose alpha is 0 takes all four bytes of `color`
// (0xRRGGBBAA); other pixels are untouched.
void alpha_fill(uint8_t* pixels, size_t pixel_count, uint32_t color);

// Spreads the colours of the visible edge pixels (reduced to k colours with the octree
// quantizer when k is not 0; with k 0 every visible pixel spreads, unreduced) outward one
// 4-neighbour step at a time; each invisible pixel takes the colour that reaches it first,
// ties going to the source above, then left, right, below. Costs time linear in the image.
// Returns k.
int32_t alpha_edge(uint8_t* pixels, int32_t width, int32_t height, int32_t limit,
                   ZeroAllocFn zero_alloc, ReallocFn reallocate, ReleaseFn release);
// One colour, the mean of the pixels with alpha 128 or more taken in CIE Lab (channels as
// linear values), black when there are none. Returns 1.
int32_t alpha_average(uint8_t* pixels, int32_t width, int32_t height, int32_t limit,
                      ZeroAllocFn zero_alloc, ReallocFn reallocate, ReleaseFn release);
// White (255, 255, 255), or black (0, 0, 0). Return 1.
int32_t alpha_white(uint8_t* pixels, int32_t width, int32_t height, int32_t limit,
                    ZeroAllocFn zero_alloc, ReallocFn reallocate, ReleaseFn release);
int32_t alpha_black(uint8_t* pixels, int32_t width, int32_t height, int32_t limit,
                    ZeroAllocFn zero_alloc, ReallocFn reallocate, ReleaseFn release);

// Indexed by the mode values 0 to 3; "image" is resolved by the driver.
inline constexpr AlphaGeneratorFn alpha_generators[4] = {
    alpha_edge, alpha_average, alpha_white, alpha_black,
};

// The colour "average" chooses for the image, as 0xRRGGBB00 (exposed for tests and notes).
uint32_t alpha_average_color(const uint8_t* pixels, size_t pixel_count);
