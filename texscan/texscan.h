// Texture scan: where the textures of a byte buffer lie, with their codec, width and height.
//
//   1. The result      FoundTexture
//   2. The scan        TextureScanProgress, texture_scan
//
// How it finds them. Texture data is stored in rows, so a texel resembles the texel one row
// above it far more often than the bytes one row-length apart in code, audio or compressed
// data. For every bit depth (4, 8, 16, 32) and every common width (8 to 320 texels) the scan
// compares each texel with the one a row above and with the one half a row back: in a
// texture the first is close or equal much more often than the second; in code and packed
// data both are as likely, or neither. Texels equal in both comparisons (flat areas, runs of
// one byte value) count for nothing, so padding is never a texture and a transparent area
// does not break one. Spans of 32 bytes that pass make runs; a run's two ends are placed on
// the 8-byte steps where the row matches begin and end, and moved off the code that runs on
// from them (six instructions in a row: code that repeats at the row length matches too) and
// off a compressed block's magic after them.
// Its start then moves back over the words that match the row below or, in 16- and 32-bit
// texels, their neighbours or the colours of the texels below them, by up to a row, and over
// a flat top of one texel value, not zero, of up to a quarter of its rows;
// and the region is kept when its rows match beyond chance (3 standard deviations), when it
// is not MIPS code (most of its words the usual instruction forms) nor one of the tables
// kept beside code (text, RDRAM addresses, round constants, display lists), when its bytes play the
// parts of texels of its depth (the four bytes of rgba32, the two of 16-bit texels, ia8's
// nibbles, each part its own distribution) and when a third or a fifth of its row length
// does not match as well. Of overlapping regions the one whose rows lie furthest beyond
// chance is kept.
//
// Within the bit depth, ia is chosen where the alpha fits far beyond chance (ia16's alpha byte
// 0xFF, ia8's nibble 0xF, ia4's bit set in the texels that are not all clear or all set), and
// a colour-indexed codec where a palette (16 or 256 big-endian rgba16 entries, those the
// indices reach distinct and mostly with their alpha bit set) lies right before or after the
// region and the indices reach mostly its first entries.
//
// Cost: every byte is compared a fixed number of times per layout whatever the buffer holds;
// then each candidate region's ends are placed (a bounded window each), the tests that refuse
// most candidates read at most 64 KiB of their rows and the rest read their rows once, and
// each kept region is read once more: linear in the buffer's size. Nothing here keeps state; texture_scan may run
// on any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

// ---------------------------------------------------------------------------------------
// 1. The result.

// One listed region: a texture, or adjacent textures of one codec and width listed as one.
// A region never holds the data around the textures it covers.
struct FoundTexture {
    uint32_t offset = 0;          // of its first byte in the buffer scanned (8-byte aligned)
    int32_t codec = 0;            // codec_catalogue index (codec/codec.h)
    uint32_t width = 0, height = 0;
    int64_t palette_offset = -1;  // ci4/ci8: offset in the same buffer of the palette it most likely uses; -1: none
    float score = 0;              // 0..1: how much better its rows match than the data's own chance
    std::vector<int32_t> also;    // runner-up codecs of the same bit depth, most likely first (empty when clear)
};

// ---------------------------------------------------------------------------------------
// 2. The scan.

// The widths in texels the scan tries for every bit depth (a row shorter than 8 bytes is not
// tried), smallest first.
inline constexpr uint32_t texture_scan_widths[] = {8, 16, 24, 32, 40, 48, 64, 80, 96, 128, 160, 256, 320};

// Called on the calling thread with values from 0 up to below 1, never 1 itself (as
// BlockProgress in rom/rom.h).
using TextureScanProgress = std::function<void(float done)>;

// Lists the textures of `bytes`, sorted by offset, regions never overlapping. `threads` 0
// means one per processor; the result is the same on any count (the buffer is cut in slices
// whose findings are joined in order). The calling thread takes part and alone calls
// `progress` (may be empty). A buffer shorter than a texture lists nothing; offsets are 32-bit,
// so of a buffer past 4 GiB the first 4 GiB are scanned.
std::vector<FoundTexture> texture_scan(std::span<const uint8_t> bytes, int threads = 0,
                                       const TextureScanProgress& progress = {});
