// Texture scan: where the textures of a byte buffer lie, with their codec, width and height.
//
//   1. The result      FoundTexture
//   2. The scan        TextureScanProgress, texture_scan
//
// How it finds them. Texture data is stored in rows, so a texel resembles the texel one row
// above it far more often than the bytes one row-length apart in code, audio or compressed
// data. For every bit depth (4, 8, 16, 32) and every common width (8 to 320 texels) the scan
// compares each texel with the one a row above and with the one half a row back: in a texture
// the first is close much more often than the second; in code and packed data both are as
// likely (or neither is). Texels equal in both comparisons (flat areas, runs of one byte
// value) count for nothing, so padding is never a texture and a transparent area does not
// break one. Rows of 32 bytes that pass make runs; a run's two ends are then placed on 8-byte
// boundaries where the row matches begin and end, the run becomes a region, and of the regions
// of all widths and depths that overlap, the one whose rows match best is kept.
//
// Within the bit depth the codec is the one whose texel model makes the rows match best
// (rgba16's three 5-bit channels against ia16's intensity and alpha bytes, i8 against ia8's
// two nibbles, i4 against ia4's three bits and alpha bit); a colour-indexed codec is chosen
// when a palette (16 or 256 big-endian rgba16 entries with most alpha bits set, at the entries
// the texture's indices reach) lies right before or after the region.
//
// Cost: every byte is compared a fixed number of times whatever the buffer holds, then each
// region once more for each candidate layout, so the time is linear in the buffer's size.
// Nothing here keeps state; texture_scan may run on any thread.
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

// Called on the calling thread with values from 0 up to below 1, never 1 itself (as
// BlockProgress in rom/rom.h).
using TextureScanProgress = std::function<void(float done)>;

// Lists the textures of `bytes`, sorted by offset, regions never overlapping. `threads` 0
// means one per processor; the result is the same on any count (the buffer is cut in slices
// whose findings are joined in order). The calling thread takes part and alone calls
// `progress` (may be empty). A buffer shorter than a texture lists nothing.
std::vector<FoundTexture> texture_scan(std::span<const uint8_t> bytes, int threads = 0,
                                       const TextureScanProgress& progress = {});
