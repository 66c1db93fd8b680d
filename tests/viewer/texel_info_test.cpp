// What the status bar shows under the pointer: a texel of every codec, worked out by hand
// from its bytes (ci4 in both nibbles, texels past the end of the file reading the fill),
// a palette entry, and the text's length limit.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "viewer/texel_info.h"

namespace {

// The buffer holds the file's 64 bytes and then 64 more that stand for what lies past its end, so
// an offset of 0x40 or more reads the fill.
constexpr uint32_t file_size = 64;
constexpr uint32_t tail_size = 64;

// The buffer is larger than the 72 characters the status bar has room for, so a text slightly too
// long shows its real length instead of being cut to one that passes.
std::string text_of(const TexelInfo& info) {
    char text[96];
    return texel_info_text(info, text, sizeof text);
}

}  // namespace

TEST(TexelInfo, EveryCodecByHand) {
    // Palette entries: 5 blue, 10 green, 0xA3 red, 255 white.
    std::vector<uint8_t> palette(512, 0);
    // Entries are stored high byte first, as 5 bits each of red, green and blue, then one alpha
    // bit: 0x07C1 is 00000 11111 00000 1, opaque green.
    const auto put = [&](int entry, uint16_t word) {
        palette[2 * size_t(entry)] = uint8_t(word >> 8);
        palette[2 * size_t(entry) + 1] = uint8_t(word);
    };
    put(5, 0x003F);
    put(10, 0x07C1);
    put(0xA3, 0xF801);
    put(255, 0xFFFF);

    struct Case {
        const char* what;
        int codec;
        uint32_t texture_offset;
        int32_t width, x, y;
        uint32_t at;                    // where the bytes below are written
        std::vector<uint8_t> bytes;
        uint8_t fill;                   // the tail after the file's 64 bytes
        const char* want;
    };
    // The offset is the texture's start plus (y * width + x) texels in bytes. For ci4 at x 2, y 1,
    // width 4 that is 6 texels, or 3 bytes after 0x8, giving 0xB; x 3 shares that byte and takes
    // its low nibble. Narrow channels are stretched to 0-255: the ia4 nibble 0xB is 1011, so
    // intensity 5 of 7 gives 182 and the alpha bit gives 255.
    const Case cases[] = {
        {"rgba16: texel 9 at 0x10 + 18", codec_rgba16, 0x10, 4, 1, 2, 0x22, {0xF8, 0x01}, 0,
         "offset 0x22 x 1 y 2 raw 0xF801 RGBA 255 0 0 255"},
        {"rgba32: four bytes as they are", codec_rgba32, 0x4, 2, 1, 1, 0x10, {0x12, 0x34, 0x56, 0x78}, 0,
         "offset 0x10 x 1 y 1 raw 0x12345678 RGBA 18 52 86 120"},
        {"ci4: even texel, high nibble", codec_ci4, 0x8, 4, 2, 1, 0xB, {0xA5}, 0,
         "offset 0xB x 2 y 1 raw 0xA index 10 RGBA 0 255 0 255"},
        {"ci4: odd texel, low nibble", codec_ci4, 0x8, 4, 3, 1, 0xB, {0xA5}, 0,
         "offset 0xB x 3 y 1 raw 0x5 index 5 RGBA 0 0 255 255"},
        {"ci8: index byte", codec_ci8, 0x0, 8, 3, 2, 0x13, {0xA3}, 0,
         "offset 0x13 x 3 y 2 raw 0xA3 index 163 RGBA 255 0 0 255"},
        {"ia4: 101 intensity, alpha bit", codec_ia4, 0x2, 4, 1, 0, 0x2, {0x6B}, 0,
         "offset 0x2 x 1 y 0 raw 0xB RGBA 182 182 182 255"},
        {"ia8: intensity 9, alpha 12", codec_ia8, 0x0, 4, 0, 1, 0x4, {0x9C}, 0,
         "offset 0x4 x 0 y 1 raw 0x9C RGBA 153 153 153 204"},
        {"ia16: intensity and alpha bytes", codec_ia16, 0x6, 2, 0, 1, 0xA, {0x80, 0x40}, 0,
         "offset 0xA x 0 y 1 raw 0x8040 RGBA 128 128 128 64"},
        {"i4: even texel, high nibble", codec_i4, 0x0, 2, 0, 3, 0x3, {0x3E}, 0,
         "offset 0x3 x 0 y 3 raw 0x3 RGBA 51 51 51 51"},
        {"i8: one byte, alpha the same", codec_i8, 0x20, 4, 3, 0, 0x23, {0x80}, 0,
         "offset 0x23 x 3 y 0 raw 0x80 RGBA 128 128 128 128"},
        {"rgba16 past the end: EOF=FF fill", codec_rgba16, 0x3C, 4, 2, 1, 0, {}, 0xFF,
         "offset 0x48 x 2 y 1 raw 0xFFFF RGBA 255 255 255 255"},
        {"ci8 past the end: EOF=FF is the last entry", codec_ci8, 0x40, 16, 0, 1, 0, {}, 0xFF,
         "offset 0x50 x 0 y 1 raw 0xFF index 255 RGBA 255 255 255 255"},
        {"i8 past the end: EOF=00 fill", codec_i8, 0x40, 4, 1, 0, 0, {}, 0x00,
         "offset 0x41 x 1 y 0 raw 0x00 RGBA 0 0 0 0"},
    };
    for (const Case& c : cases) {
        // The filler 0x11 matches no expected raw value, so a read from a wrong byte of the file
        // fails the comparison.
        std::vector<uint8_t> data(file_size + tail_size, 0x11);
        std::memset(data.data() + file_size, c.fill, tail_size);
        std::copy(c.bytes.begin(), c.bytes.end(), data.begin() + c.at);
        const TexelInfo info = inspect_texel(data.data(), c.texture_offset, c.codec, c.width, c.x, c.y, palette.data());
        EXPECT_EQ(text_of(info), c.want) << c.what;
    }
}

TEST(TexelInfo, PaletteEntryShowsItsOffsetIndexAndColour) {
    std::vector<uint8_t> data(file_size + tail_size, 0);
    data[0x3E] = 0x7F;  // entry 15 of a palette at 0x20
    data[0x3F] = 0xFF;
    // Two bytes per entry put entry 15 at 0x20 + 30 = 0x3E, the last two bytes of the file. Red in
    // 0x7FFF is 15 of 31, which widens to 123.
    const TexelInfo info = inspect_palette_entry(data.data(), 0x20, 15);
    EXPECT_EQ(text_of(info), "palette 0x3E entry 15 raw 0x7FFF RGBA 123 255 255 255");
    EXPECT_EQ(text_of(inspect_palette_entry(data.data(), 0x20, 0)), "palette 0x20 entry 0 raw 0x0000 RGBA 0 0 0 0");
}

TEST(TexelInfo, TheLongestTextsFitTheStatusBar) {
    // 72 characters of 8 pixels stand before the EOF toggle.
    std::vector<uint8_t> data(file_size + tail_size, 0xFF);
    std::vector<uint8_t> palette(512, 0xFF);
    // The ci8 text carries an index besides the raw value, which makes it the longer of the two:
    // 70 characters with the values set below.
    TexelInfo info = inspect_texel(data.data(), 0, codec_ci8, 1, 0, 0, palette.data());
    // The ull suffix makes the sum 64 bits wide, 0x10003FFFE; in 32 bits it would wrap to 0x3FFFE
    // and print a shorter offset.
    info.offset = 0xFFFFFFFFu + 262143ull;  // past the largest file
    info.x = 255;
    info.y = 255;
    EXPECT_LE(text_of(info).size(), 72u) << text_of(info);
    info = inspect_texel(data.data(), 0, codec_rgba32, 1, 0, 0, palette.data());
    info.offset = 0xFFFFFFFFu + 262143ull;
    info.x = 127;
    info.y = 507;
    EXPECT_LE(text_of(info).size(), 72u) << text_of(info);
    // Eight bytes hold seven characters and the terminator.
    char small[8];
    texel_info_text(info, small, sizeof small);
    EXPECT_EQ(std::string(small), "offset ") << "cut to the room given, terminated";
}
