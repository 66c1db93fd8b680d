// Palette index signature: a mark left in generated ci8 data by renumbering palette entries.
//
// When the program builds a ci8 palette itself, the numbering of its entries is free. The
// signature step renumbers entries and index bytes together so that five consecutive index
// bytes of one texture read `index_signature` in ASCII, while every texel keeps its colour.
#pragma once

#include <cstdint>
#include <span>

// Five distinct upper-case letters or digits; the first is a letter whose code is the
// highest of the five, in upper and in lower case, so that every target code is a valid index
// once the palette has more entries than that code.
inline constexpr char index_signature[6] = "TGP64";

// One encoded ci8 texture: one palette index per byte, rewritten in place.
struct IndexTexture {
    uint8_t* bytes;
    int32_t size;
};

// Marks at most one run of five index bytes in `textures` with the signature and renumbers
// the palette to match, keeping the colour of every texel.
//
// `palette` holds n = palette_byte_size / 2 big-endian rgba16 entries and is rewritten in
// place (exactly those 2n bytes). `palette_capacity` is the number of indices the textures
// may use (256 for ci8); only those are ranked by frequency. The textures are searched in
// list order for the first run of five pairwise distinct bytes, all naming entries below n,
// whose first byte is not among the nine most used indices of its texture (equal counts rank
// the lower index first) and which is not followed by a repeat of its last byte (byte p + 5
// differs from byte p + 4); candidates start at positions p with p + 8 <= size, so a texture
// shorter than 8 bytes is never scanned. The renumbering applies to every texture
// of the list. Nothing changes when the palette has no more entries than the code of the
// signature's first upper-case character (a 16-entry ci4 palette never qualifies) or when no
// run qualifies. Null or empty textures are skipped. Returns true when a run was marked.
bool apply_index_signature(uint8_t* palette, int32_t palette_byte_size, int32_t palette_capacity,
                           std::span<const IndexTexture> textures);
