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
// the palette to match, keeping the colour of every texel. Returns true when a run was marked.
//
// `palette` holds n = palette_byte_size / 2 big-endian rgba16 entries (at most 256 are used)
// and is rewritten in place, exactly those 2n bytes; null does nothing. `palette_capacity` is
// the number of indices the textures may use (256 for ci8); only indices below it are ranked.
//
// The textures are searched in list order for the first run at a position p with
// p + 8 <= size (a texture shorter than 8 bytes is never scanned) whose five bytes are
// pairwise distinct and all name entries below n, whose first byte is below the capacity and
// not among the nine most used indices of its texture (equal counts rank the lower index
// first), and whose byte p + 5 differs from byte p + 4. The run then reads the signature, in
// lower case when n is above the code of its first lower-case character, else in upper case.
// The renumbering applies to every texture of the list; null textures are skipped. When run
// bytes are other positions' target codes, the exchanges are composed into one permutation:
// the data takes it and the palette its inverse.
//
// Nothing changes when n is no more than the code of the signature's first character in upper
// case (a 16-entry ci4 palette never qualifies) or when no run qualifies.
bool apply_index_signature(uint8_t* palette, int32_t palette_byte_size, int32_t palette_capacity,
                           std::span<const IndexTexture> textures);
