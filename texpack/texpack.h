// Texture-pack names: the file name under which emulators that load hi-res texture packs
// look for the replacement of a texture, made from the original texture's bytes.
//
//   1. The parts of a name   pack_rom_name, pack_row_bytes, pack_texture_crc, pack_max_index,
//                            pack_palette_crc
//   2. Whole names           PackName, pack_name_of, pack_file_name, pack_parse_name
//   3. Checking a pack       PackHit, pack_find
//
// A name is "<ROM name>#<texture CRC>#<format>#<size>_all.png", and for ci4/ci8
// "<ROM name>#<texture CRC>#<format>#<size>#<palette CRC>_ciByRGBA.png", with the CRCs in 8
// upper-case hexadecimal digits, the format the texel format's number (0 rgba, 2 ci, 3 ia,
// 4 i) and the size its bits' number (0 for 4-bit up to 3 for 32-bit texels). Packs sit in
// a folder named after the ROM. Every function reads only the bytes it is given (what lies
// past the end of a span reads as zero) and keeps no state.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "texscan/texscan.h"

// ---------------------------------------------------------------------------------------
// 1. The parts of a name.

// The ROM's name as packs spell it: the header's 20 bytes at 0x20 (of `rom` in the console's
// order), cut at the first NUL, trailing spaces removed, colons dropped. "" when the file is
// too short to hold it.
std::string pack_rom_name(std::span<const uint8_t> rom);

// Whether `rom_name` can name the one folder a pack of that ROM sits in: not empty, not "."
// or "..", and without "/", "\\", one of < > " | ? * or a control character (a header must
// not choose where files go).
bool pack_folder_name_ok(const std::string& rom_name);

// The bytes of one row of a texture of catalogue codec `codec`, `width` texels wide, as the
// CRC reads them: width times the texel size (rounded down for 4-bit texels), at least 4.
uint32_t pack_row_bytes(int codec, uint32_t width);

// The texture CRC of `height` rows of `row_bytes` bytes each, the first at `offset` of
// `bytes` and each `pitch` bytes after the one before (row_bytes for a texture stored whole).
// Rows are read top down as big-endian 32-bit words from the row's last whole word to its
// first, each xor its byte offset in the row, and the row's last word xor the row's number
// counted from the bottom (height-1 for the top row) ends it.
uint32_t pack_texture_crc(std::span<const uint8_t> bytes, uint64_t offset, uint32_t row_bytes,
                          uint32_t height, uint32_t pitch);

// The largest palette index the ci4/ci8 texture (catalogue codec `codec`) of width x height
// texels at `offset` of `bytes` uses: 0..15 for ci4, 0..255 for ci8. 0 for other codecs.
int pack_max_index(std::span<const uint8_t> bytes, uint64_t offset, int codec, uint32_t width,
                   uint32_t height);

// The palette CRC of a texture whose largest index is `max_index`: the texture CRC of the
// first max_index+1 rgba16 entries of `palette` as one row. For an odd entry count each read
// lies 2 bytes into a pair of entries as the emulators' host-order copy holds them (entries
// k+2 and k-1 at entry offset k); for max_index 0 no word is read and the CRC is 0.
uint32_t pack_palette_crc(std::span<const uint8_t> palette, int max_index);

// ---------------------------------------------------------------------------------------
// 2. Whole names.

struct PackName {
    std::string rom_name;
    uint32_t texture_crc = 0;
    int format = 0;              // TexFormat's value: 0 rgba, 2 ci, 3 ia, 4 i
    int size = 0;                // TexBits's value: 0 4-bit .. 3 32-bit
    bool ci = false;             // a "_ciByRGBA" name, with a palette CRC
    uint32_t palette_crc = 0;
    bool operator==(const PackName&) const = default;
};

// The name of the width x height texture of catalogue codec `codec` at `offset` of `bytes`,
// stored whole; for ci4/ci8 `palette` holds its palette's bytes from the first entry (the 16
// entries of ci4, the 256 of ci8; shorter reads as zero). `rom_name` as pack_rom_name gives it.
PackName pack_name_of(const std::string& rom_name, std::span<const uint8_t> bytes, uint64_t offset,
                      int codec, uint32_t width, uint32_t height, std::span<const uint8_t> palette);

// The file name of `name`, e.g. "RDP TEXTURE RECTANGL#0DC2118D#0#2_all.png".
std::string pack_file_name(const PackName& name);

// Reads a file name of the pack form (the name alone, no folder) into *name; false when it is
// not one: the CRCs must be 8 hexadecimal digits (either case), the format and size single
// digits of a real codec, the ending "_all.png" for every format but ci and "_ciByRGBA.png"
// with a palette CRC for ci. The ROM name is everything before the first of the last three
// or four "#" fields.
bool pack_parse_name(std::string_view file_name, PackName* name);

// ---------------------------------------------------------------------------------------
// 3. Checking a pack: which textures of a ROM give the names of a pack.

// Where a texture that gives a name lies.
struct PackHit {
    bool found = false;
    uint32_t offset = 0;      // of its first byte in the buffer searched
    int codec = 0;            // the catalogue codec of the name's format and size
    uint32_t width = 0, height = 0;
};

// For each of `names`, the texture of `bytes` that gives it, among the candidates the texture
// scan's `regions` (of `bytes`) offer: for every width of texture_scan_widths at any bit
// depth (the CRC reads only bytes: the name's format and size say which depth) whose rows fit
// in a region, the whole region, and the textures of each height of 4 and texture_scan_widths
// that fit in the 4 KiB of texture memory and tile the region from its start (so adjacent
// textures of one size listed as one region are each a candidate). A ci name also needs the
// region's palette (its palette_offset; none when -1) to give the name's palette CRC. Each
// candidate's CRC is computed once and looked up among the names' CRCs, so the cost does not
// grow with the number of names. The result has one entry per name: the first hit by offset
// (then width, then height). Runs on `threads` threads (0: one per processor) with the same
// result on any count.
std::vector<PackHit> pack_find(std::span<const uint8_t> bytes, std::span<const FoundTexture> regions,
                               std::span<const PackName> names, int threads = 0);
