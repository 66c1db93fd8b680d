// Small hand-made buffers for the texture scan's tests: textures of a smooth pattern without
// symmetry in each codec, and MIPS code of the usual instruction forms.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "codec/codec.h"

namespace texscan_fixtures {

using Bytes = std::vector<uint8_t>;

inline void append(Bytes& to, const Bytes& bytes) { to.insert(to.end(), bytes.begin(), bytes.end()); }

// `middle` between `before` and `after`, and the offset it lies at.
struct Placed {
    Bytes file;
    uint32_t at;
};
inline Placed between(const Bytes& before, const Bytes& middle, const Bytes& after) {
    Placed placed{before, uint32_t(before.size())};
    append(placed.file, middle);
    append(placed.file, after);
    return placed;
}

// A width x height texture of `codec` (not ci) showing waves, a ramp and a disc whose
// alpha is clear: neighbouring texels close, rows alike but never equal.
inline Bytes texture(int codec, int32_t width, int32_t height, int seed = 0) {
    std::vector<uint8_t> rgba(size_t(width) * height * 4);
    for (int32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < width; x++) {
            uint8_t* p = &rgba[(size_t(y) * width + x) * 4];
            const double fx = x + seed * 3.7, fy = y + seed * 1.3;
            p[0] = uint8_t(128 + 100 * std::sin(fx * 0.31 + fy * 0.07));
            p[1] = uint8_t(128 + 90 * std::cos(fy * 0.23 - fx * 0.05));
            p[2] = uint8_t((x * 5 + y * 3 + seed * 40) & 255);
            const double dx = x - width * 0.3, dy = y - height * 0.6;
            p[3] = dx * dx + dy * dy < width * height / 20.0 ? 0 : 255;
            if (codec == codec_i4 || codec == codec_i8 || codec == codec_ia4 || codec == codec_ia8 ||
                codec == codec_ia16)
                p[0] = p[1] = p[2] = uint8_t((p[0] + p[1]) / 2);
        }
    const CodecInfo& info = codec_catalogue[codec];
    Bytes bytes(rgba.size() + 1);
    std::copy(rgba.begin(), rgba.end(), bytes.begin());
    int32_t size = 0;
    encode_texture(bytes.data(), bytes.data(), nullptr, 0, int(info.format), int(info.bits), width, height, &size);
    bytes.resize(size_t(size));
    return bytes;
}

// A colour-indexed texture: indices 0 .. colours-1 in bands and a disc, and its palette of
// 16 (ci4) or 256 (ci8) rgba16 entries, the first `colours` of them opaque colours.
struct Indexed {
    Bytes texels, palette;
};
inline Indexed indexed(int codec, int32_t width, int32_t height, int colours) {
    Indexed t;
    const bool four = codec == codec_ci4;
    std::vector<uint8_t> index(size_t(width) * height);
    for (int32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < width; x++) {
            const double dx = x - width * 0.35, dy = y - height * 0.55;
            const int band = int((x + 2 * y) / 6) % (colours - 1);
            index[size_t(y) * width + x] = uint8_t(dx * dx + dy * dy < width * height / 12.0 ? colours - 1 : band);
        }
    if (four) {
        for (size_t i = 0; i < index.size(); i += 2) t.texels.push_back(uint8_t(index[i] << 4 | index[i + 1]));
    } else {
        t.texels = index;
    }
    const int entries = four ? 16 : 256;
    for (int i = 0; i < entries; i++) {
        const uint16_t colour = i < colours ? uint16_t((i * 7 % 32) << 11 | (i * 13 % 32) << 6 | (31 - i) << 1 | 1) : 0;
        t.palette.push_back(uint8_t(colour >> 8));
        t.palette.push_back(uint8_t(colour));
    }
    return t;
}

// A sheet of 16 x `rows` glyphs of 8 x 8 texels in two values (a font or a mask): `codec`
// rgba16 (texels 0x0000 and 0xFFFF) or i8 (0x00 and 0xFF), 128 texels wide. Each glyph's last
// column and row stay clear, as fonts space their glyphs.
inline Bytes glyph_sheet(int codec, int32_t rows, uint32_t seed) {
    const int32_t width = 128, height = 8 * rows, texel = codec == codec_rgba16 ? 2 : 1;
    Bytes bytes(size_t(width) * height * texel);
    uint32_t state = seed * 2654435761u + 11;
    for (int32_t g = 0; g < 16 * rows; g++) {
        state = state * 1103515245u + 12345u;
        uint8_t bits = uint8_t(state >> 16) & 0xFE;
        for (int32_t y = 0; y < 7; y++) {
            // Strokes: a glyph's row is mostly the row above, a texel or two changed.
            state = state * 1103515245u + 12345u;
            if ((state >> 28) >= 10) bits ^= uint8_t(0x80 >> (state >> 20) % 7);
            if ((state >> 28) >= 14) bits ^= uint8_t(0x80 >> (state >> 12) % 7);
            for (int32_t x = 0; x < 7; x++)
                if (bits >> (7 - x) & 1) {
                    const size_t at = (size_t(g / 16 * 8 + y) * width + size_t(g % 16 * 8 + x)) * texel;
                    std::fill_n(bytes.begin() + int64_t(at), texel, uint8_t(0xFF));
                }
        }
    }
    return bytes;
}

// `size` pseudo-random bytes: data without rows (packed blocks read much like it).
inline Bytes noise(size_t size, uint32_t seed) {
    Bytes bytes(size);
    uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
    for (uint8_t& b : bytes) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        b = uint8_t(state >> 24);
    }
    return bytes;
}

// `count` pairs of li t0, K; sw t0, N(a0): code that stores constants into a record, which
// repeats itself every 8 bytes.
inline Bytes constant_stores(uint32_t count) {
    Bytes code;
    for (uint32_t i = 0; i < count; i++) {
        const uint32_t words[2] = {0x34080000u | ((0x140 + 0xC0 * i) & 0xFFFF), 0xAC880000u | ((8 + 4 * i) & 0xFFFF)};
        for (uint32_t w : words)
            for (int shift = 24; shift >= 0; shift -= 8) code.push_back(uint8_t(w >> shift));
    }
    return code;
}

// `words` words of MIPS code: functions of the usual forms (a stack frame, loads and stores
// off registers, arithmetic, calls, branches, returns), registers and constants varied.
inline Bytes mips_code(size_t words, uint32_t seed) {
    Bytes code;
    uint32_t state = seed * 2654435761u + 7;
    auto next = [&](uint32_t n) {
        state = state * 1103515245u + 12345u;
        return (state >> 8) % n;
    };
    auto put = [&](uint32_t w) {
        for (int shift = 24; shift >= 0; shift -= 8) code.push_back(uint8_t(w >> shift));
    };
    auto reg = [&] { return 2 + next(24); };
    while (code.size() < words * 4) {
        const uint32_t frame = 24 + 8 * next(8);
        put(0x27BD0000u | (0x10000u - frame));             // addiu sp, sp, -frame
        put(0xAFBF0000u | (frame - 4));                    // sw ra, frame-4(sp)
        put(0xAFB00000u | (frame - 8));                    // sw s0, frame-8(sp)
        for (uint32_t i = 0, body = 8 + next(40); i < body; i++) {
            const uint32_t kind = next(10), rs = reg(), rt = reg(), rd = reg();
            switch (kind) {
            case 0: put(0x8C000000u | rs << 21 | rt << 16 | (4 * next(32))); break;      // lw
            case 1: put(0xAC000000u | rs << 21 | rt << 16 | (4 * next(32))); break;      // sw
            case 2: put(0x24000000u | rs << 21 | rt << 16 | next(256)); break;           // addiu
            case 3: put(rs << 21 | rt << 16 | rd << 11 | 0x21); break;                   // addu
            case 4: put(0x3C000000u | rt << 16 | (0x8000 + next(64))); break;            // lui
            case 5: put(0x0C000000u | (0x100000 + next(0x4000))); break;                 // jal
            case 6: put(0x10000000u | rs << 21 | rt << 16 | (1 + next(40))); break;      // beq
            case 7: put(0); break;                                                       // nop
            case 8: put(rt << 16 | rd << 11 | (1 + next(31)) << 6); break;               // sll
            default: put(0xC4000000u | rs << 21 | rt << 16 | (4 * next(16))); break;     // lwc1
            }
        }
        put(0x8FBF0000u | (frame - 4));                    // lw ra, frame-4(sp)
        put(0x8FB00000u | (frame - 8));                    // lw s0, frame-8(sp)
        put(0x03E00008u);                                  // jr ra
        put(0x27BD0000u | frame);                          // addiu sp, sp, frame
    }
    code.resize(words * 4);
    return code;
}

}  // namespace texscan_fixtures
