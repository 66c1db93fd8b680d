// A minimal PNG writer for test fixtures: any colour type and bit depth, stored (uncompressed)
// deflate blocks, so tests can make the PNG kinds the program's own writer never makes
// (grey, 16-bit, palette, 1-bit) and cut them where they like.
#pragma once

#include <cstdint>
#include <vector>

struct RawPng {
    int32_t width = 0, height = 0;
    int color_type = 6;  // 0 grey, 2 RGB, 3 palette, 4 grey+alpha, 6 RGBA
    int bit_depth = 8;
    // Packed sample rows without filter bytes (each row padded to whole bytes).
    std::vector<uint8_t> rows;
    std::vector<uint8_t> palette;  // PLTE: R, G, B per entry
    std::vector<uint8_t> alphas;   // tRNS for palette images
};

// The PNG file bytes. With header_only the stream stops after IHDR.
std::vector<uint8_t> encode_raw_png(const RawPng& png, bool header_only = false);
