// PNG import as bytes: how an image becomes the texture or palette bytes written over the
// data in memory. GUI-free, so the window's import and the command line produce the same
// bytes from the same inputs.
//
//   1. Request and result   ImportKind, ImportRequest, TextureImport
//   2. Operations           texture_import_encode, texture_import_apply
//
// An import encodes the image in place into the current codec:
//   - a palette target: the first `palette_colors` pixels, row by row, become rgba16 entries;
//   - a texture of a codec that is not ci: invisible pixels get their colours by the alpha
//     colour mode, then the codec's encoder runs;
//   - a ci texture: each pixel takes the nearest of the shown palette's `palette_colors`
//     entries (at most 16 for ci4); the palette stays as it is;
//   - a ci texture with palette override: the octree quantizer builds a new palette from the
//     image, the image is matched against it, and for ci8 the palette index signature marks
//     the data; the new palette is written over the old one together with the texture.
#pragma once

#include <cstdint>

#include "codec/codec.h"
#include "palette/alpha_colors.h"

// ---------------------------------------------------------------------------------------
// 1. Request and result.

// The message shown when the image does not have the target's size, for printf with the
// image's width and height, then the target's.
inline constexpr const char* import_size_mismatch_format =
    "PNG dimensions (%dx%d) don't match destination dimensions (%dx%d)";

enum class ImportKind : uint8_t { texture = 0, palette = 1 };

struct ImportRequest {
    ImportKind kind = ImportKind::texture;
    int32_t width = 0, height = 0;    // the target's size; the image must have it
    int codec = 0;                    // catalogue index of the current codec
    const uint8_t* palette = nullptr; // the shown palette's first byte (rgba16 entries), read
                                      // for ci textures: 32 bytes for ci4, 512 for ci8
    int32_t palette_colors = 0;       // the "Colors" count, 0..256
    bool palette_override = false;    // ci textures: generate a new palette
    AlphaColorMode alpha_mode = AlphaColorMode::edge;
    uint8_t* palette_buffer = nullptr;  // 256 RGBA entries of scratch for the new palette
                                        // (override only; its content is replaced)
};

// What an import writes. `size` bytes from `bytes` go to the target's first byte; when
// `odd_nibble` is set, the high nibble of bytes[size] (the last texel of a 4-bit texture
// with an odd texel count) goes into the high nibble of the byte after them, whose low
// nibble belongs to the data after the texture and is kept. With palette override,
// `palette_size` bytes of `palette_bytes` go over the palette first.
struct TextureImport {
    bool ok = false;                  // false: nothing is to be written
    const uint8_t* bytes = nullptr;   // inside the image given to texture_import_encode
    int32_t size = 0;
    bool odd_nibble = false;
    int32_t palette_size = 0;
    uint8_t palette_bytes[512] = {};
};

// ---------------------------------------------------------------------------------------
// 2. Operations.

// Encodes `image` for the request, in place in the image's pixels (they are overwritten even
// when the result is not ok). Not ok, with nothing to write, when there is no image, its size
// differs from the request's, or an encoder refuses the data (a colour count of 0, for
// example). The result's `bytes` point into the image, which must outlive the result.
TextureImport texture_import_encode(RgbaImage& image, const ImportRequest& request);

// Writes an ok result: first the palette (when the result has one) at `palette_dest`, then
// the texture bytes at `dest`. The caller guarantees that `dest` has room for size + 1 bytes
// and `palette_dest` for palette_size bytes (the loaded file's 256 KiB tail after any offset
// within the file always does). A result that is not ok writes nothing.
void texture_import_apply(const TextureImport& result, uint8_t* dest, uint8_t* palette_dest);
