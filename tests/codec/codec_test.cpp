#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "codec/codec.h"

namespace {

// Channel order matches the byte order of decoded pixels, so four output bytes can initialise it
// directly. The defaulted comparison is what the equality assertions use.
struct Rgba {
    uint8_t r, g, b, a;
    bool operator==(const Rgba&) const = default;
};

// GoogleTest prints failing values through this operator. The int conversions are needed because a
// uint8_t would be streamed as a character. It has to stay in the same namespace as Rgba to be
// found by argument-dependent lookup.
std::ostream& operator<<(std::ostream& out, const Rgba& c) {
    return out << "(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ", " << int(c.a) << ")";
}

// Decodes a single texel and returns its four channels. For a 4-bit codec that texel is the high
// nibble of the first source byte.
Rgba decode_one(int codec, const std::vector<uint8_t>& src, const std::vector<uint8_t>& palette = {}) {
    const CodecInfo& info = codec_catalogue[codec];
    uint8_t out[8] = {};
    std::vector<uint8_t> pal = palette;
    // Zero padding to 512 bytes gives 256 two-byte entries, so even index 255 reads inside the
    // vector when the caller passes a short palette or none.
    pal.resize(512);
    decode_texels(codec_decoder(codec), out, src.data(), pal.data(), info.format == TexFormat::ci, info.bits, 1, 1);
    return {out[0], out[1], out[2], out[3]};
}

// Encodes in place and returns just the bytes counted by the reported size. Taking pixels by value
// leaves the caller's data intact. A 4-bit image with an odd texel count loses its last texel
// here, since that texel lies beyond the counted bytes; a 1x1 image comes back empty.
std::vector<uint8_t> encode(int codec, std::vector<uint8_t> pixels, int32_t width, int32_t height,
                            const std::vector<uint8_t>& palette = {}, int palette_count = 0) {
    const CodecInfo& info = codec_catalogue[codec];
    // Slack after the pixels, cut off again by the final resize.
    pixels.resize(pixels.size() + 4);
    // A size no encode can report, so a call that leaves it unwritten fails the size check below.
    int32_t size = -1;
    const char* message = encode_texture(pixels.data(), pixels.data(), palette.empty() ? nullptr : palette.data(),
                                         palette_count, int(info.format), int(info.bits), width, height, &size);
    // EXPECT rather than ASSERT, because ASSERT macros return without a value and so work only in
    // void functions.
    EXPECT_EQ(message, nullptr) << info.name;
    EXPECT_EQ(size, texture_size(width, height, info.bits)) << info.name;
    pixels.resize(size_t(size));
    return pixels;
}

// Rounds to nearest with halves away from zero. The argument must lie in 0 to 255, or the
// narrowing would wrap.
uint8_t rounded(double v) { return uint8_t(std::lround(v)); }

}  // namespace

// Fixes the catalogue order that the codec_ constants index, and checks that codec_find inverts
// it: looking up the name at position c gives c.
TEST(Catalogue, NamesOrderAndFacts) {
    const char* names[] = {"rgba16", "rgba32", "ci4", "ci8", "ia4", "ia8", "ia16", "i4", "i8"};
    for (int c = 0; c < codec_count; c++) {
        const CodecInfo& info = codec_catalogue[c];
        EXPECT_STREQ(info.name, names[c]);
        EXPECT_EQ(codec_find(names[c]), c);
        // The name is the format's name and the bits per texel.
        static const char* formats[] = {"rgba", "yuv", "ci", "ia", "i"};
        // The array above is indexed by the numeric TexFormat value, so it keeps a yuv slot
        // although no codec uses it; removing that slot would shift ci, ia and i.
        EXPECT_EQ(std::string(formats[int(info.format)]) + std::to_string(tex_bits_per_texel(info.bits)), info.name);
        EXPECT_NE(texel_decoders[int(info.format)][int(info.bits)], nullptr) << info.name;
        // Integer division makes this 0 for the 4-bit codecs, where a step of one texel is less
        // than a byte.
        int per_texel_bytes = tex_bits_per_texel(info.bits) / 8;
        EXPECT_EQ(info.nudge_step, per_texel_bytes) << info.name;
    }
    // Lookup is case-sensitive, knows no yuv codec and accepts a null name; all three give -1.
    EXPECT_EQ(codec_find("RGBA16"), -1);
    EXPECT_EQ(codec_find("yuv16"), -1);
    EXPECT_EQ(codec_find(nullptr), -1);
}

TEST(Catalogue, OnlyTheNinePairingsDecode) {
    int valid = 0;
    for (int f = 0; f < tex_format_count; f++)
        for (int b = 0; b < tex_bits_count; b++)
            if (texel_decoders[f][b]) valid++;
    // Together with the non-null check in the catalogue test, an equal count means no pairing
    // outside the catalogue has a decoder.
    EXPECT_EQ(valid, codec_count);
    uint8_t pixel[8] = {};
    for (int f = 0; f < tex_format_count; f++)
        for (int b = 0; b < tex_bits_count; b++)
            if (!texel_decoders[f][b]) {
                // Buffers, palette and dimensions are valid here, so the pairing is the only thing
                // that can be rejected.
                EXPECT_STREQ(encode_texture(pixel, pixel, pixel, 1, f, b, 1, 1, nullptr), "invalid format") << f << "/" << b;
            }
}

// Sizes round down to whole bytes: 3x3 at 4 bits is 36 bits, giving 4 bytes, and 1x1 at 4 bits
// gives 0.
TEST(Catalogue, TextureSizes) {
    struct Case { int32_t w, h; TexBits bits; int32_t size; };
    const Case cases[] = {
        {64, 64, TexBits::b4, 2048}, {256, 256, TexBits::b32, 262144}, {3, 3, TexBits::b4, 4},
        {1, 1, TexBits::b4, 0},      {5, 3, TexBits::b8, 15},          {7, 2, TexBits::b16, 28},
    };
    for (const Case& c : cases) EXPECT_EQ(texture_size(c.w, c.h, c.bits), c.size) << c.w << "x" << c.h;
    // 100000 x 100000 x 4 is 40000000000, far above the 32-bit limit of 2147483647, so the
    // multiplication itself must be done in 64 bits.
    EXPECT_EQ(texture_size64(100000, 100000, TexBits::b32), int64_t(40000000000));
}

TEST(Decode, WideningTablesRoundToNearest) {
    for (int v = 0; v < 8; v++) EXPECT_EQ(scale3to8[v], rounded(v * 255.0 / 7)) << v;
    // 255 / 15 is exactly 17, so four bits widen without rounding.
    for (int v = 0; v < 16; v++) EXPECT_EQ(scale4to8[v], v * 17) << v;
    for (int v = 0; v < 32; v++) EXPECT_EQ(scale5to8[v], rounded(v * 255.0 / 31)) << v;
    // Not bit replication.
    EXPECT_EQ(scale5to8[3], 25);
    // 7 x 255 / 31 is 57.58, which rounds to 58, while replicating the top bits would give 7 << 3
    // | 7 >> 2 = 57. The other three values also differ from replication by one.
    EXPECT_EQ(scale5to8[7], 58);
    EXPECT_EQ(scale5to8[24], 197);
    EXPECT_EQ(scale5to8[28], 230);
}

// Hand-worked texels. In 0x003E the five blue bits are all set and the last bit is clear, giving
// full blue with alpha 0. In the ia8 byte 0x5A the high nibble is intensity, 5 x 17 = 85, and the
// low nibble alpha, 10 x 17 = 170.
TEST(Decode, KnownTexels) {
    struct Case { int codec; std::vector<uint8_t> src; std::vector<Rgba> texels; };
    const Case cases[] = {
        {codec_rgba16, {0xF8, 0x01}, {{255, 0, 0, 255}}},
        {codec_rgba16, {0x00, 0x3E}, {{0, 0, 255, 0}}},
        {codec_rgba16, {0x08, 0x42}, {{8, 8, 8, 0}}},
        {codec_rgba32, {1, 2, 3, 4}, {{1, 2, 3, 4}}},
        {codec_ia4, {0xF0}, {{255, 255, 255, 255}, {0, 0, 0, 0}}},
        {codec_ia8, {0x5A}, {{85, 85, 85, 170}}},
        {codec_ia16, {0x12, 0x34}, {{0x12, 0x12, 0x12, 0x34}}},
        {codec_i4, {0x80}, {{136, 136, 136, 136}, {0, 0, 0, 0}}},
        {codec_i8, {0x40}, {{64, 64, 64, 64}}},
    };
    for (const Case& c : cases) {
        const CodecInfo& info = codec_catalogue[c.codec];
        // The texels form one row of width n. The 4-bit cases list two texels, which covers both
        // nibbles of the byte, high nibble first.
        int32_t n = int32_t(c.texels.size());
        std::vector<uint8_t> out(size_t(n) * 4);
        decode_texels(codec_decoder(c.codec), out.data(), c.src.data(), nullptr, false, info.bits, n, 1);
        for (int32_t k = 0; k < n; k++) {
            Rgba got{out[4 * k], out[4 * k + 1], out[4 * k + 2], out[4 * k + 3]};
            EXPECT_EQ(got, c.texels[k]) << info.name << " texel " << k;
        }
    }
}

TEST(Decode, Ci4ThroughPalette) {
    std::vector<uint8_t> palette(32, 0);
    palette[4] = 0xFF;  // entry 2 = 0xFFFF
    palette[5] = 0xFF;
    // The first texel is the high nibble, index 2, which is opaque white; the second is index 1,
    // whose zero word decodes to transparent black.
    uint8_t src[1] = {0x21};
    uint8_t out[8];
    decode_texels(codec_decoder(codec_ci4), out, src, palette.data(), true, TexBits::b4, 2, 1);
    const uint8_t want[8] = {255, 255, 255, 255, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(out, want, 8), 0);
}

// Every value a texel can hold decodes by the codec's rule and encodes back to its bits.
TEST(RoundTrip, EveryTexelValueOfEveryCodec) {
    // A palette whose 256 entries are distinct opaque rgba16 words, so each index has its
    // own colour.
    std::vector<uint8_t> palette(512);
    for (int i = 0; i < 256; i++) {
        // Entry 0 is 0x00FF, entry 1 is 0x01FF and entry 2 is 0x02FD. Distinct colours matter for
        // the way back: a decoded pixel matches exactly one entry, so the search must return the
        // original index.
        unsigned w = unsigned(i << 8 | (255 - i)) | 1;  // distinct high bytes
        palette[2 * i] = uint8_t(w >> 8);
        palette[2 * i + 1] = uint8_t(w);
    }
    for (int c = 0; c < codec_count; c++) {
        const CodecInfo& info = codec_catalogue[c];
        bool ci = info.format == TexFormat::ci;
        int bytes = tex_bits_per_texel(info.bits) / 8;
        // 4-bit, 8-bit and 16-bit texels are covered completely with 16, 256 and 65536 values. All
        // 32-bit values would take too long, so 65536 samples stand for them.
        int64_t values = info.bits == TexBits::b4 ? 16 : info.bits == TexBits::b32 ? 1 << 16 : int64_t(1) << (8 * bytes);
        SCOPED_TRACE(info.name);
        for (int64_t v = 0; v < values; v++) {
            std::vector<uint8_t> src(4);
            if (info.bits == TexBits::b4) {
                // A lone 4-bit texel is read from the high nibble. The low nibble stays zero,
                // which the encoded byte is later compared against as well.
                src[0] = uint8_t(v << 4);
            } else if (info.bits == TexBits::b32) {
                // All 65536 (red, alpha) pairs with changing green and blue.
                src = {uint8_t(v >> 8), uint8_t(v * 7), uint8_t(v * 13), uint8_t(v)};
            } else {
                // Texels are big-endian: for 16 bits, value 0x1234 becomes bytes 0x12, 0x34.
                for (int b = 0; b < bytes; b++) src[b] = uint8_t(v >> (8 * (bytes - 1 - b)));
            }
            Rgba t = decode_one(c, src, palette);
            // The decoded value by the codec's own rule.
            Rgba want{};
            unsigned word = unsigned(src[0]) << 8 | src[1];
            unsigned nibble = src[0] >> 4;
            // rgba16: five bits each widened as v x 255 / 31 rounded, alpha from the last bit
            // (worked out here, not by the decoder under test or its tables).
            auto rgba16_rule = [](unsigned w) {
                auto widen = [](unsigned five) { return rounded(five * 255.0 / 31); };
                return Rgba{widen(w >> 11), widen((w >> 6) & 31), widen((w >> 1) & 31), uint8_t(w & 1 ? 255 : 0)};
            };
            switch (c) {
            case codec_rgba16:
                want = rgba16_rule(word);
                break;
            case codec_rgba32: want = {src[0], src[1], src[2], src[3]}; break;
            case codec_ci4:
            case codec_ci8: {
                // ci4 takes its index from the high nibble and ci8 from the whole byte; both then
                // read a big-endian rgba16 word from the palette.
                unsigned index = c == codec_ci4 ? nibble : src[0];
                want = rgba16_rule(unsigned(palette[2 * index]) << 8 | palette[2 * index + 1]);
                break;
            }
            case codec_ia4: {
                // The upper three bits are intensity and the lowest is alpha. Nibble 1011 has
                // intensity 5, so 5 x 255 / 7 = 182.14 gives 182, with alpha 255.
                uint8_t i = rounded((nibble >> 1) * 255.0 / 7);
                want = {i, i, i, uint8_t(nibble & 1 ? 255 : 0)};
                break;
            }
            case codec_ia8: want = {uint8_t((src[0] >> 4) * 17), uint8_t((src[0] >> 4) * 17), uint8_t((src[0] >> 4) * 17), uint8_t((src[0] & 15) * 17)}; break;
            case codec_ia16: want = {src[0], src[0], src[0], src[1]}; break;
            case codec_i4: want = {uint8_t(nibble * 17), uint8_t(nibble * 17), uint8_t(nibble * 17), uint8_t(nibble * 17)}; break;
            case codec_i8: want = {src[0], src[0], src[0], src[0]}; break;
            }
            ASSERT_EQ(t, want) << "value " << v;

            // For 4-bit codecs the result is empty, but the call still checks that encoding
            // succeeds and reports size 0.
            std::vector<uint8_t> back = encode(c, {t.r, t.g, t.b, t.a}, 1, 1, palette, ci ? 256 : 0);
            if (info.bits == TexBits::b4) {
                // A single 4-bit texel lands in the byte after the (empty) counted bytes.
                std::vector<uint8_t> px = {t.r, t.g, t.b, t.a, 0, 0, 0, 0};
                // Called directly because the helper would cut off the byte under test. Sixteen
                // palette entries cover every index a ci4 texel can hold.
                encode_texture(px.data(), px.data(), palette.data(), 16, int(info.format), int(info.bits), 1, 1, nullptr);
                ASSERT_EQ(px[0], src[0]) << "value " << v;
            } else {
                // src is always four bytes long, so only the bytes this codec uses are compared.
                ASSERT_EQ(std::vector<uint8_t>(back.begin(), back.end()), std::vector<uint8_t>(src.begin(), src.begin() + bytes)) << "value " << v;
            }
        }
    }
}

// The packed source sits at the front of a buffer large enough for the decoded pixels. For narrow
// texels a plain front-to-back decode would destroy its own input: the first i8 texel writes bytes
// 0 to 3, which still hold texels 1 to 3.
TEST(Decode, InPlaceEqualsSeparateBuffer) {
    std::mt19937 rng(7);
    std::vector<uint8_t> palette(512);
    for (auto& b : palette) b = uint8_t(rng());
    for (int c = 0; c < codec_count; c++) {
        const CodecInfo& info = codec_catalogue[c];
        // The sizes mix odd and even texel counts, so the 4-bit codecs also meet a final byte with
        // only one texel in use.
        for (auto [w, h] : {std::pair{17, 13}, std::pair{3, 3}, std::pair{1, 1}, std::pair{64, 32}}) {
            std::vector<uint8_t> buffer(size_t(w) * h * 4);
            for (auto& b : buffer) b = uint8_t(rng());
            std::vector<uint8_t> separate(buffer.size());
            bool ci = info.format == TexFormat::ci;
            // The separate decode has to come first, since the in-place one overwrites the source.
            decode_texels(codec_decoder(c), separate.data(), buffer.data(), palette.data(), ci, info.bits, w, h);
            decode_texels(codec_decoder(c), buffer.data(), buffer.data(), palette.data(), ci, info.bits, w, h);
            EXPECT_EQ(buffer, separate) << info.name << " " << w << "x" << h;
        }
    }
}

TEST(FourBit, OddTexelCountUsesTheNextByte) {
    // 3x3 texels: 4 counted bytes, the ninth texel in the high nibble of the fifth byte.
    std::vector<uint8_t> src = {0x01, 0x23, 0x45, 0x67, 0x8F, 0xAA};
    std::vector<uint8_t> out(9 * 4);
    decode_texels(codec_decoder(codec_i4), out.data(), src.data(), nullptr, false, TexBits::b4, 3, 3);
    // The nibbles count up from 0 to 8, so texel k must have intensity k. The F beside the final 8
    // and the trailing 0xAA lie past the ninth texel.
    for (int k = 0; k < 9; k++) EXPECT_EQ(out[4 * k], scale4to8[k < 8 ? k : 8]) << "texel " << k;

    std::vector<uint8_t> pixels;
    // Red is k x 17, the widened form of nibble k, so encoding should give back the same 0 to 8
    // sequence.
    for (int k = 0; k < 9; k++) pixels.insert(pixels.end(), {uint8_t(k * 17), 0, 0, 255});
    pixels.push_back(0x5A);  // guard byte after the pixels is untouched
    int32_t size = 0;
    ASSERT_EQ(encode_texture(pixels.data(), pixels.data(), nullptr, 0, int(TexFormat::i), int(TexBits::b4), 3, 3, &size), nullptr);
    EXPECT_EQ(size, 4);
    // The fifth byte is written although the reported size is 4, with the ninth texel in its high
    // nibble and zero in the low one.
    const uint8_t want[5] = {0x01, 0x23, 0x45, 0x67, 0x80};
    EXPECT_EQ(std::memcmp(pixels.data(), want, 5), 0);
}

// Five-bit channels are truncated, not rounded: 7 becomes 0, though 7 x 31 / 255 is 0.85, and 8
// becomes 1. One-bit alpha switches on between 127 and 128.
TEST(Encode, KnownPixels) {
    struct Case { int codec; std::vector<uint8_t> pixels; int32_t w; std::vector<uint8_t> bytes; };
    const Case cases[] = {
        {codec_rgba16, {255, 0, 0, 255}, 1, {0xF8, 0x01}},
        {codec_rgba16, {7, 7, 7, 127}, 1, {0x00, 0x00}},
        {codec_rgba16, {8, 8, 8, 128}, 1, {0x08, 0x43}},
        {codec_ia8, {136, 0, 0, 255}, 1, {0x8F}},
        {codec_ia16, {10, 20, 30, 40}, 1, {0x0A, 0x28}},
        {codec_i8, {90, 0, 0, 0}, 1, {0x5A}},
        {codec_ia4, {255, 255, 255, 128, 0, 0, 0, 0}, 2, {0xF0}},
        {codec_rgba32, {1, 2, 3, 4}, 1, {1, 2, 3, 4}},
        // Only red is the intensity; green, blue (and alpha for i) are ignored.
        {codec_i4, {255, 0, 0, 0, 0, 255, 255, 255}, 2, {0xF0}},
    };
    for (const Case& c : cases) EXPECT_EQ(encode(c.codec, c.pixels, c.w, 1), c.bytes) << codec_catalogue[c.codec].name;
}

// Checks run in the order buffer, format, palette, dimensions, and the first failure decides the
// message. Several rows have more than one bad argument to show this: the first also has an
// impossible format and zero dimensions, yet reports the buffer. A missing palette matters only
// for ci, so the rgba16 rows without one go on to the dimension check.
TEST(Encode, MessagesInTheirOrder) {
    uint8_t buffer[16] = {};
    uint8_t palette[2] = {0, 1};
    struct Case { uint8_t* dst; const uint8_t* src; const uint8_t* pal; int count; int format, bits; int32_t w, h; const char* message; };
    const Case cases[] = {
        {nullptr, buffer, palette, 1, 7, 9, 0, 0, "no buffer"},
        {buffer, nullptr, palette, 1, 0, 2, 1, 1, "no buffer"},
        {buffer, buffer, palette, 1, 1, 2, 1, 1, "invalid format"},       // yuv
        {buffer, buffer, palette, 1, 5, 1, 1, 1, "invalid format"},       // format out of range
        {buffer, buffer, palette, 1, 0, 4, 1, 1, "invalid format"},       // bits out of range
        {buffer, buffer, palette, 1, -1, 1, 1, 1, "invalid format"},
        {buffer, buffer, nullptr, 1, 2, 1, 0, 0, "ci format but no palette provided"},
        {buffer, buffer, palette, 0, 2, 0, 0, 1, "ci format but no palette provided"},
        {buffer, buffer, nullptr, 0, 0, 2, 0, 1, "invalid dimensions (<= 0)"},
        {buffer, buffer, nullptr, 0, 0, 2, 1, -1, "invalid dimensions (<= 0)"},
        {buffer, buffer, palette, 1, 2, 1, 1, 0, "invalid dimensions (<= 0)"},
    };
    for (const Case& c : cases) {
        uint8_t before[16];
        std::memcpy(before, buffer, 16);
        // An arbitrary marker that reveals any write to the size on a failing call.
        int32_t size = 12345;
        EXPECT_STREQ(encode_texture(c.dst, c.src, c.pal, c.count, c.format, c.bits, c.w, c.h, &size), c.message);
        EXPECT_EQ(size, 12345) << "out_size is written only after the checks";
        EXPECT_EQ(std::memcmp(before, buffer, 16), 0) << "nothing is written on failure";
    }
}

namespace {
// Stores each word high byte first, the order in which palettes are read.
std::vector<uint8_t> palette_of(const std::vector<unsigned>& words) {
    std::vector<uint8_t> bytes;
    for (unsigned w : words) bytes.insert(bytes.end(), {uint8_t(w >> 8), uint8_t(w)});
    return bytes;
}
}  // namespace

// An entry is taken when its colour is at least as near as the best so far and its alpha
// difference is at most 4 above that of the last taken entry. In the final case entry 0 is taken
// with alpha difference 55, transparent black is refused at 200 despite its exact colour, and
// entry 2 is taken at 55.
TEST(NearestPaletteIndex, DistanceAlphaAndTies) {
    struct Case { std::vector<unsigned> palette; Rgba pixel; int index; const char* why; };
    const Case cases[] = {
        {{0x0001, 0xFFFF}, {200, 200, 200, 255}, 1, "nearest colour"},
        {{0x8421, 0x8421}, {0, 0, 0, 255}, 1, "equal distances: the later entry wins"},
        {{0x0000, 0x0843}, {0, 0, 0, 255}, 0, "colour before alpha: transparent black beats opaque (8, 8, 8)"},
        {{0xFFFF, 0x0001, 0x0001}, {0, 0, 0, 255}, 1, "an exact match ends the search at the lowest index"},
        {{0x0001}, {255, 255, 255, 0}, 0, "the first entry is always taken"},
        {{0x0001, 0x0000}, {0, 0, 0, 255}, 0, "same colour, alpha 255 further than the taken entry's 0 + 4"},
        {{0x0843, 0x0000, 0x0001}, {0, 0, 0, 200}, 2, "alpha may grow by 4 per taken entry"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> palette = palette_of(c.palette);
        uint8_t px[4] = {c.pixel.r, c.pixel.g, c.pixel.b, c.pixel.a};
        EXPECT_EQ(nearest_palette_index(px, palette.data(), int(c.palette.size())), c.index) << c.why;
    }
}

TEST(Encode, Ci4ConsidersSixteenEntriesOnly) {
    std::vector<uint8_t> palette(40, 0);  // 20 entries, all 0x0000 ...
    palette[2 * 19] = 0xFF;               // ... but entry 19 is opaque white
    palette[2 * 19 + 1] = 0xFF;
    // The first 16 entries are all equally far from white, so ties carry the choice to index 15
    // for both texels, hence 0xFF. With the same palette ci8 can reach entry 19, an exact match.
    std::vector<uint8_t> bytes = encode(codec_ci4, {255, 255, 255, 255, 255, 255, 255, 255}, 2, 1, palette, 20);
    EXPECT_EQ(bytes, std::vector<uint8_t>{0xFF}) << "both texels take the last of the first 16 entries";
    bytes = encode(codec_ci8, {255, 255, 255, 255}, 1, 1, palette, 20);
    EXPECT_EQ(bytes, std::vector<uint8_t>{19});
}

TEST(SnapToRgba16, ReducesToRgba16Precision) {
    std::vector<uint8_t> px = {3, 130, 255, 127, 9, 66, 200, 128};
    ASSERT_EQ(snap_to_rgba16(px.data(), 2, 1), nullptr);
    // Channels are cut to five bits and widened again: 130 >> 3 is 16, and 16 x 255 / 31 = 131.6
    // gives 132. Alpha becomes 0 at 127 and 255 at 128.
    EXPECT_EQ(px, (std::vector<uint8_t>{0, 132, 255, 0, 8, 66, 206, 255}));
    EXPECT_STREQ(snap_to_rgba16(nullptr, 2, 1), "no buffer");
    EXPECT_STREQ(snap_to_rgba16(px.data(), 0, 1), "invalid dimensions (<= 0)");
}

// The plain rule, written out: decode each entry, the float distance, alpha within 4 of the
// last taken entry's difference.
static int nearest_reference(const uint8_t* px, const uint8_t* palette, int count) {
    // 1.0 is the largest possible distance, black against white, and an alpha limit of 255 + 4
    // excludes nothing. The first entry is therefore always taken, and best never stays at 0
    // without a real choice.
    float best_distance = 1.0f;
    int best_alpha = 255, best = 0;
    for (int i = 0; i < count; i++) {
        unsigned w = unsigned(palette[2 * i]) << 8 | palette[2 * i + 1];
        int e[4] = {scale5to8[w >> 11], scale5to8[(w >> 6) & 31], scale5to8[(w >> 1) & 31], (w & 1) ? 255 : 0};
        int dr = std::abs(px[0] - e[0]), dg = std::abs(px[1] - e[1]), db = std::abs(px[2] - e[2]), da = std::abs(px[3] - e[3]);
        // The order of the float operations is part of the rule. Channel differences with the same
        // integer sum can round to slightly different floats, which decides whether two entries
        // tie.
        float distance = (float(dr) / 255.0f + float(dg) / 255.0f + float(db) / 255.0f) / 3.0f;
        // Less-or-equal lets a later entry win a tie.
        if (distance <= best_distance && da <= best_alpha + 4) {
            best_distance = distance;
            // The limit follows the last taken entry, not the best alpha seen, so the difference
            // can creep up over several entries, for example 0, 4, 8.
            best_alpha = da;
            // Without this early return a later duplicate of an exact match would replace it
            // through the tie rule.
            if (dr == 0 && dg == 0 && db == 0 && da == 0) return i;
            best = i;
        }
    }
    return best;
}

// Compares the direct search and the ci8 encoder with nearest_reference, over palettes of 1 to 256
// entries.
TEST(NearestPaletteIndex, SameChoiceAsThePlainRuleOnRandomPalettes) {
    std::mt19937 rng(11);
    for (int round = 0; round < 400; round++) {
        int count = 1 + int(rng() % 256);
        std::vector<uint8_t> palette(512);
        // Few distinct values make ties and equal channel sums common.
        unsigned spread = round % 2 ? 0xFFFF : 0x0843;
        for (int i = 0; i < count; i++) {
            // The mask 0x0843 keeps the lowest bit of each colour channel and the alpha bit, so
            // those palettes hold at most 16 different words with channels of 0 or 8. The extra
            // random bit makes opaque entries more common than transparent ones.
            unsigned w = unsigned(rng() & spread) | unsigned(rng() & 1);
            palette[2 * i] = uint8_t(w >> 8);
            palette[2 * i + 1] = uint8_t(w);
        }
        std::vector<uint8_t> pixels(64 * 4);
        // Every third round limits the pixel bytes to 0, 8, 16 and 24, close to the colours of the
        // narrow palettes, so exact matches and ties occur often.
        for (auto& b : pixels) b = uint8_t(round % 3 ? rng() : rng() & 0x18);
        std::vector<uint8_t> encoded = pixels;
        encoded.resize(pixels.size() + 1);
        // Encodes into a separate buffer, because the original pixels are still needed for the
        // comparisons below.
        ASSERT_EQ(encode_texture(encoded.data(), pixels.data(), palette.data(), count, int(TexFormat::ci), int(TexBits::b8), 64, 1, nullptr), nullptr);
        for (int k = 0; k < 64; k++) {
            int want = nearest_reference(&pixels[4 * k], palette.data(), count);
            ASSERT_EQ(nearest_palette_index(&pixels[4 * k], palette.data(), count), want) << "round " << round << " pixel " << k;
            ASSERT_EQ(encoded[k], want) << "round " << round << " pixel " << k;
        }
    }
}

// Textures repeat their colours, and the encoder looks each value up once: values met again
// after others took their place in its table still get their own entry. 1500 values (more
// than that table holds) in random order over 8192 texels, ci8 and ci4, against the lookup
// of each pixel alone.
TEST(Encode, CiTexelsOfRepeatedValuesMatchTheLookupOfEachPixel) {
    std::mt19937 rng(23);
    std::vector<uint8_t> palette(512);
    for (uint8_t& b : palette) b = uint8_t(rng());
    std::vector<uint32_t> values(1500);
    for (uint32_t& v : values) v = uint32_t(rng());
    const int32_t width = 128, height = 64;
    std::vector<uint8_t> pixels(size_t(width * height) * 4);
    for (int32_t k = 0; k < width * height; k++) std::memcpy(&pixels[size_t(k) * 4], &values[rng() % values.size()], 4);
    for (int codec : {codec_ci8, codec_ci4}) {
        const int count = codec == codec_ci8 ? 256 : 16;
        const std::vector<uint8_t> encoded = encode(codec, pixels, width, height, palette, count);
        for (int32_t k = 0; k < width * height; k++) {
            const int index = codec == codec_ci8 ? encoded[size_t(k)] : (encoded[size_t(k) / 2] >> (k % 2 ? 0 : 4)) & 15;
            ASSERT_EQ(index, nearest_palette_index(&pixels[size_t(k) * 4], palette.data(), count))
                << codec_catalogue[codec].name << " texel " << k;
        }
    }
}
