// Textures as the viewer shows and exports them, free of any GUI state.
#pragma once

#include <cstdint>

#include "codec/codec.h"

// Decodes a width x height texture of catalogue codec `codec` from `texture` into a new
// image, exactly as an exported PNG holds it: ci codecs through `palette` (rgba16 entries;
// 32 bytes readable for ci4, 512 for ci8; ignored otherwise), and i4 / i8 made fully
// opaque, their grey levels carrying what would have been transparency.
// Reads texture_read_size(width, height, bits) bytes; the caller checks that they lie inside
// its buffer. width and height must be
// positive.
RgbaImage decode_texture_image(const uint8_t* texture, const uint8_t* palette, int codec,
                               int32_t width, int32_t height);

// Side of the palette preview's grid for a colour count: 4 below 17 colours, else 16.
int32_t palette_grid_side(int32_t colors);

// Decodes the first `colors` rgba16 entries at `palette` (2 * colors bytes are read) into
// `pixels`, 256 RGBA pixels (1,024 bytes), and zeroes the pixels from `colors` on, so they
// are transparent black. `colors` is taken into 0..256.
void decode_palette_pixels(uint8_t* pixels, const uint8_t* palette, int32_t colors);

// The palette as the palette preview's export writes it: a palette_grid_side(colors)
// square image whose first `colors` pixels, row by row, are the entries at `palette`
// (decode_palette_pixels) and whose other pixels are transparent black. `colors` is taken
// into 0..256; 0 gives a 4 x 4 image of transparent black.
RgbaImage palette_grid_image(const uint8_t* palette, int32_t colors);

// The path an export writes for a path chosen in the save dialog: the path itself when its
// base name (after the last "\", else the last "/") has an extension "png" in any case,
// otherwise the path with ".png" appended ("tex" -> "tex.png", "tex.bmp" -> "tex.bmp.png",
// "tex." -> "tex..png", "dir.old\tex" -> "dir.old\tex.png"). Returns a new text
// (alloc_or_die); the caller frees it.
char* export_png_name(const char* path);
