// What lies under the pointer: a texel of a preview or an entry of the palette, with its
// place in the file, its raw value and the colour it decodes to, and the status bar's text
// for it. GUI-free.
#pragma once

#include <cstddef>
#include <cstdint>

struct TexelInfo {
    uint64_t offset = 0;     // file offset of the byte holding the texel (or the entry)
    int32_t x = -1, y = -1;  // the texel's column and row in its view; -1 for a palette entry
    uint32_t raw = 0;        // its value: the nibble (4-bit), the byte, the big-endian word
    int32_t raw_digits = 0;  // hexadecimal digits the value is shown with: 1, 2, 4 or 8
    int32_t index = -1;      // the palette index of a ci texel or the entry's number, else -1
    uint8_t rgba[4] = {};    // the decoded colour, R, G, B, A
};

// Texel (x, y) of a view `view_width` texels wide that shows catalogue codec `codec` from
// `texture_offset` in `data` (the file's first byte): texel k = y * view_width + x lies
// k * bits / 8 bytes after the texture's start, a 4-bit texel in the high nibble for even k
// and the low nibble for odd k. ci codecs decode through `palette` (32 bytes readable for
// ci4, 512 for ci8); the others ignore it. The caller keeps the texel's bytes readable (the
// file's tail covers every texel a view shows, and reads as the end-of-file fill there).
// x, y and view_width must not be negative.
TexelInfo inspect_texel(const uint8_t* data, uint32_t texture_offset, int codec, int32_t view_width, int32_t x,
                        int32_t y, const uint8_t* palette);

// Entry `index` of the palette at `palette_offset` in `data` (rgba16 entries of 2 bytes).
TexelInfo inspect_palette_entry(const uint8_t* data, uint32_t palette_offset, int32_t index);

// The status bar's text for `info`, at most 72 characters:
//   texel:          "offset 0x14C0 x 12 y 3 raw 0x7FFF RGBA 255 255 255 255"
//   ci texel:       "offset 0x20 x 1 y 0 raw 0xA index 10 RGBA 0 255 0 255"
//   palette entry:  "palette 0x200 entry 15 raw 0x7FFF RGBA 255 255 255 255"
// Writes at most `size` bytes with the terminating 0; returns `out`.
char* texel_info_text(const TexelInfo& info, char* out, size_t size);
